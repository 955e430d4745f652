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
    // Every question asked here deletes or saves something: Return alone must not agree.
    pushButton_OK->setAutoDefault(false);
    pushButton_Cancel->setDefault(true);
    pushButton_Cancel->setFocus(Qt::OtherFocusReason);
}

void TipWindow::InitBase(int newFlag, const QString& text) {
    label_tips->setText(text);
    flag = newFlag;
    fitText();
}

// A question that names what it deletes must show the whole name: the label wraps, and the
// dialog grows by what the wrapped text needs beyond the label's room.
void TipWindow::fitText() {
    label_tips->setWordWrap(true);
    const int needed = label_tips->heightForWidth(label_tips->width());
    const int extra = needed - label_tips->height();
    if (extra <= 0) {
        return;
    }
    label_tips->resize(label_tips->width(), needed);
    for (QWidget* button : {static_cast<QWidget*>(pushButton_OK), static_cast<QWidget*>(pushButton_Cancel)}) {
        button->move(button->x(), button->y() + extra);
    }
    resize(width(), height() + extra);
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
