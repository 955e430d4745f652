/*
 * Changes an account's name or password on two pages of the main form. The show methods switch to
 * a page, empty its fields and fill in the session's own name; the save methods read the fields,
 * have the store check the current password, then write the change and audit it. With a session
 * the change is addressed by account id, without one by the name typed in. Both save methods pass
 * through ownAccount and checkAccount before anything is written.
 */
#include "shell/accountpages.h"

#include "base/clock.h"
#include "base/i18n.h"
#include "shell/inputcheck.h"
#include "shell/pagemessages.h"
#include "shell/pages.h"
#include "shell/session.h"
#include "store/accounts.h"
#include "store/audit.h"
#include "store/mysqlite.h"
#include "ui_main.h"

#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>
#include <initializer_list>

namespace tavlin {
namespace {

bool allEmpty(std::initializer_list<QString> texts) {
    return std::all_of(texts.begin(), texts.end(), [](const QString& text) { return text.isEmpty(); });
}

// Failed is kept apart from Refused so that a lookup that could not run is not reported as a wrong
// password.
enum class Check { Matched, Refused, Failed };

// The store's verdict on a name and password; a lookup that could not run is already logged.
Check checkAccount(const QString& name, const QString& password) {
    const std::optional<int> count = checkUser(name, password);
    if (!count) {
        return Check::Failed;
    }
    // The store answers with a count of matching accounts: 0 is Refused, 1 or more is Matched.
    return *count == 0 ? Check::Refused : Check::Matched;
}

// Once somebody has logged in, the pages act on that account alone: its name stands in the
// name field, read-only, and a different name is refused like a wrong password.
void showOwnName(QLineEdit* field) {
    const Session& session = currentSession();
    // Set in both directions, so the field can be edited again once nobody is logged in.
    field->setReadOnly(session.loggedIn());
    if (session.loggedIn()) {
        field->setText(session.name);
    }
}

// Without a session every name passes and the password check decides; with one, the name must
// equal the session's exactly, including case.
bool ownAccount(const QString& name) {
    return !currentSession().loggedIn() || name == currentSession().name;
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
    // Comes after the clearing above, which would otherwise wipe the name it fills in.
    showOwnName(m_form.lineEdit_Name_Old);
}

void AccountPages::saveName() {
    const QString oldName = trimmed(m_form.lineEdit_Name_Old);
    const QString newName = trimmed(m_form.lineEdit_Name_New);
    const QString password = trimmed(m_form.lineEdit_Name_Password);
    if (allEmpty({oldName, newName, password})) {
        warn(&m_window, _("数据不能为空！"));
        return;
    }
    // A foreign name becomes Refused without the store being asked, so the message does not tell
    // it from a wrong password.
    const Check check = ownAccount(oldName) ? checkAccount(oldName, password) : Check::Refused;
    switch (check) {
    case Check::Failed:
        return;
    case Check::Refused:
        // Shown as written in every language.
        warn(&m_window, QStringLiteral("密码有误，请重试！"));
        return;
    case Check::Matched:
        break;
    }
    // A name one cannot see in full would pass for another in the trail and at the login.
    if (!acceptableAccountName(newName)) {
        warn(&m_window, _("用户名不能包含不可见字符、控制字符或连续空格！"));
        return;
    }
    // The form of the name that the session, the trail and the account field get after the rename;
    // the rename calls themselves take newName.
    const QString storedName = accountNameKey(newName);
    const Session& session = currentSession();
    if (session.loggedIn()) {
        // Two accounts of one name could no longer be told apart at the login.
        if (accountNameTaken(newName, session.id).value_or(true)) {
            warn(&m_window, _("用户名已存在！"));
            return;
        }
        // Addressed by id, so the rename reaches the session's account whatever its name; the
        // branch without a session has only the old name to go by.
        if (!renameAccountById(session.id, newName, now())) {
            inform(&m_window, _("修改用户名时发生异常！"));
            return;
        }
        // The session must follow the store: showOwnName would otherwise keep filling in the old
        // name, and the next password check would look that one up.
        renameCurrentSession(storedName);
    } else if (!renameAccount(oldName, newName, now())) {
        inform(&m_window, _("修改用户名时发生异常！"));
        return;
    }
    // Written only once the rename is stored; each failure above returns before it.
    audit(Action::NameChanged, {}, {},
          QStringLiteral("old name: %1; new name: %2").arg(visibleAccountName(oldName), storedName));
    inform(&m_window, _("修改用户名成功！"));
    m_form.lineEdit_account->setText(storedName);
}

void AccountPages::showPassword() {
    m_form.tabWidget->setCurrentIndex(PagePassword);
    m_form.lineEdit_Password_Name->clear();
    m_form.lineEdit_Password_Old->clear();
    m_form.lineEdit_Password_New->clear();
    m_form.lineEdit_Password_Renew->clear();
    showOwnName(m_form.lineEdit_Password_Name);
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
    // Compared before the store is asked, so a mistyped repetition costs no lookup.
    if (newPassword != repeated) {
        warn(&m_window, _("新密码两次输入不一致！"));
        return;
    }
    // Same gate as in saveName: only the session's own name reaches the store while somebody is
    // logged in.
    const Check check = ownAccount(name) ? checkAccount(name, oldPassword) : Check::Refused;
    switch (check) {
    case Check::Failed:
        return;
    case Check::Refused:
        warn(&m_window, _("旧密码有误，请检查后重试！"));
        return;
    case Check::Matched:
        break;
    }
    const Session& session = currentSession();
    // By id with a session, by name without one; either way only the hash is passed on.
    const bool stored = session.loggedIn() ? setOwnPassword(session.id, hashPassword(newPassword), now())
                                           : setPasswordHash(name, hashPassword(newPassword), now());
    if (!stored) {
        inform(&m_window, _("修改密码时发生异常！"));
        return;
    }
    // Carries no detail, so nothing about the password enters the trail.
    audit(Action::PasswordChanged);
    inform(&m_window, _("修改密码成功！"));
}

} // namespace tavlin
