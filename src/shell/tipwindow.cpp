#include "shell/tipwindow.h"

#include "shell/appearance.h"

namespace tavlin {

TipWindow::TipWindow() : QDialog(nullptr) {
    // A missing font must not keep the notice of a second instance from showing.
    const auto family = registerFormFont();
    setupUi(this);
    if (family) {
        setFont(QFont(*family, 14));
    }
    applyWindowLook(*this);
    flag = 0;
    connect(pushButton_OK, &QPushButton::clicked, this, &TipWindow::btnOK);
    connect(pushButton_Cancel, &QPushButton::clicked, this, &TipWindow::btnCancel);
}

void TipWindow::InitBase(int newFlag, const QString& text) {
    label_tips->setText(text);
    flag = newFlag;
}

void TipWindow::btnOK() {
    flag = 1;
    accept();
}

void TipWindow::btnCancel() {
    flag = 0;
    reject();
}

} // namespace tavlin
