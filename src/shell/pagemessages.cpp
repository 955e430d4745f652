/*
 * Shows translated-title notices and asks questions, each call blocking until the dialog closes.
 */
#include "shell/pagemessages.h"

#include "base/i18n.h"
#include "shell/tipwindow.h"

#include <QMessageBox>

namespace tavlin {

void warn(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, _("提示"), text);
}

void inform(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, _("提示"), text);
}

bool confirmed(const QString& text) {
    TipWindow tip;
    tip.InitBase(0, text);
    // exec() runs a nested event loop, so timers, such as list filling, still fire.
    return tip.exec() == QDialog::Accepted;
}

} // namespace tavlin
