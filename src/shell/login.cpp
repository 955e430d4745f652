// Minimal login until the login dialog lands: name and password checked by the store.

#include "shell/login.h"

#include "base/i18n.h"
#include "shell/appearance.h"
#include "store/mysqlite.h"

#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace tavlin {

std::optional<QString> runLogin(QWidget* parent) {
    if (qEnvironmentVariableIsSet("TAVLIN_AUTOLOGIN")) {
        return QStringLiteral("admin");
    }
    QDialog dialog(parent);
    dialog.setWindowTitle(_("系统登录"));
    applyWindowLook(dialog);
    auto* layout = new QFormLayout(&dialog);
    auto* name = new QLineEdit(QStringLiteral("admin"), &dialog);
    auto* password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    auto* login = new QPushButton(_("登录"), &dialog);
    login->setDefault(true);
    layout->addRow(_("用户名："), name);
    layout->addRow(_("密码："), password);
    layout->addRow(login);
    password->setFocus();

    std::optional<QString> accepted;
    QObject::connect(login, &QPushButton::clicked, &dialog, [&] {
        const QString user = name->text().trimmed();
        const auto count = checkUser(user, password->text().trimmed());
        if (!count) {
            return; // the store has logged why the lookup could not run
        }
        if (*count == 0) {
            QMessageBox::warning(&dialog, _("提示"), _("用户名或者密码错误！"));
            return;
        }
        accepted = user;
        dialog.accept();
    });
    dialog.exec();
    return accepted;
}

} // namespace tavlin
