#include "shell/accountpages.h"

#include "base/clock.h"
#include "base/i18n.h"
#include "shell/pagemessages.h"
#include "shell/pages.h"
#include "store/accounts.h"
#include "store/mysqlite.h"
#include "ui_main.h"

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

} // namespace

AccountPages::AccountPages(Ui_MainDialog& form, QWidget& window, Clock& clock, QObject* parent)
    : QObject(parent), m_form(form), m_window(window), m_clock(clock) {}

QString AccountPages::now() const {
    return timeStamp(m_clock.now());
}

void AccountPages::showRename() {
    m_form.tabWidget->setCurrentIndex(PageAccountName);
    m_form.lineEdit_Name_Old->clear();
    m_form.lineEdit_Name_New->clear();
    m_form.lineEdit_Name_Password->clear();
}

void AccountPages::saveName() {
    const QString oldName = trimmed(m_form.lineEdit_Name_Old);
    const QString newName = trimmed(m_form.lineEdit_Name_New);
    const QString password = trimmed(m_form.lineEdit_Name_Password);
    if (allEmpty({oldName, newName, password})) {
        warn(&m_window, _("数据不能为空！"));
        return;
    }
    switch (checkAccount(oldName, password)) {
    case Check::Failed:
        return;
    case Check::Refused:
        // Shown as written in every language.
        warn(&m_window, QStringLiteral("密码有误，请重试！"));
        return;
    case Check::Matched:
        break;
    }
    if (!renameAccount(oldName, newName, now())) {
        inform(&m_window, _("修改用户名时发生异常！"));
        return;
    }
    inform(&m_window, _("修改用户名成功！"));
    m_form.lineEdit_account->setText(newName);
}

void AccountPages::showPassword() {
    m_form.tabWidget->setCurrentIndex(PagePassword);
    m_form.lineEdit_Password_Name->clear();
    m_form.lineEdit_Password_Old->clear();
    m_form.lineEdit_Password_New->clear();
    m_form.lineEdit_Password_Renew->clear();
}

void AccountPages::savePassword() {
    const QString name = trimmed(m_form.lineEdit_Password_Name);
    const QString oldPassword = trimmed(m_form.lineEdit_Password_Old);
    const QString newPassword = trimmed(m_form.lineEdit_Password_New);
    const QString repeated = trimmed(m_form.lineEdit_Password_Renew);
    if (allEmpty({name, oldPassword, newPassword, repeated})) {
        warn(&m_window, _("数据不能为空！"));
        return;
    }
    if (newPassword != repeated) {
        warn(&m_window, _("新密码两次输入不一致！"));
        return;
    }
    switch (checkAccount(name, oldPassword)) {
    case Check::Failed:
        return;
    case Check::Refused:
        warn(&m_window, _("旧密码有误，请检查后重试！"));
        return;
    case Check::Matched:
        break;
    }
    if (!setPasswordHash(name, hashPassword(newPassword), now())) {
        inform(&m_window, _("修改密码时发生异常！"));
        return;
    }
    inform(&m_window, _("修改密码成功！"));
}

} // namespace tavlin
