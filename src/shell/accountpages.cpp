// Account pages 8 (account name) and 9 (password). Both find the account by name and let the
// store check the password; the new password reaches the database only as its hash.

#include "base/clock.h"
#include "base/i18n.h"
#include "shell/mainwindow.h"
#include "shell/pagemessages.h"
#include "store/accounts.h"
#include "store/mysqlite.h"

#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>
#include <initializer_list>

namespace tavlin {
namespace {

QString trimmed(const QLineEdit* edit) {
    return edit->text().trimmed();
}

bool allEmpty(std::initializer_list<QString> texts) {
    return std::all_of(texts.begin(), texts.end(), [](const QString& text) { return text.isEmpty(); });
}

enum class Check { Matched, Refused, Failed };

// The store's verdict on a name and password; a lookup that could not run is already logged.
Check checkAccount(const QString& name, const QString& password) {
    const std::optional<int> count = checkUser(name, password);
    if (!count) {
        return Check::Failed;
    }
    return *count == 0 ? Check::Refused : Check::Matched;
}

QString now() {
    return timeStamp(systemClock().now());
}

} // namespace

void m_window::btnChangeUserName() {
    tabWidget->setCurrentIndex(PageAccountName);
    lineEdit_Name_Old->clear();
    lineEdit_Name_New->clear();
    lineEdit_Name_Password->clear();
}

void m_window::btnSaveUserName() {
    const QString oldName = trimmed(lineEdit_Name_Old);
    const QString newName = trimmed(lineEdit_Name_New);
    const QString password = trimmed(lineEdit_Name_Password);
    if (allEmpty({oldName, newName, password})) {
        warn(this, _("数据不能为空！"));
        return;
    }
    switch (checkAccount(oldName, password)) {
    case Check::Failed:
        return;
    case Check::Refused:
        // Shown as written in every language.
        warn(this, QStringLiteral("密码有误，请重试！"));
        return;
    case Check::Matched:
        break;
    }
    if (!renameAccount(oldName, newName, now())) {
        inform(this, _("修改用户名时发生异常！"));
        return;
    }
    inform(this, _("修改用户名成功！"));
    lineEdit_account->setText(newName);
}

void m_window::btnChangeUserPwd() {
    tabWidget->setCurrentIndex(PagePassword);
    lineEdit_Password_Name->clear();
    lineEdit_Password_Old->clear();
    lineEdit_Password_New->clear();
    lineEdit_Password_Renew->clear();
}

void m_window::btnSaveUserPwd() {
    const QString name = trimmed(lineEdit_Password_Name);
    const QString oldPassword = trimmed(lineEdit_Password_Old);
    const QString newPassword = trimmed(lineEdit_Password_New);
    const QString repeated = trimmed(lineEdit_Password_Renew);
    if (allEmpty({name, oldPassword, newPassword, repeated})) {
        warn(this, _("数据不能为空！"));
        return;
    }
    if (newPassword != repeated) {
        warn(this, _("新密码两次输入不一致！"));
        return;
    }
    switch (checkAccount(name, oldPassword)) {
    case Check::Failed:
        return;
    case Check::Refused:
        warn(this, _("旧密码有误，请检查后重试！"));
        return;
    case Check::Matched:
        break;
    }
    if (!setPasswordHash(name, hashPassword(newPassword), now())) {
        inform(this, _("修改密码时发生异常！"));
        return;
    }
    inform(this, _("修改密码成功！"));
}

} // namespace tavlin
