/*
 * Builds a modal dialog with two password fields and one button, and stores a new password for the
 * account it was given. The constructor lays out the widgets and connects the button to btnSave,
 * which leaves the dialog open on bad input or a failed write and accepts it only once the store
 * has taken the new hash. The caller therefore learns from the result of exec() whether the
 * password was changed.
 */
#include "shell/forcedpassword.h"

#include "base/clock.h"
#include "base/i18n.h"
#include "shell/appearance.h"
#include "shell/pagemessages.h"
#include "store/accounts.h"
#include "store/audit.h"
#include "store/mysqlite.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlin {

ForcedPasswordDialog::ForcedPasswordDialog(qlonglong accountId, QString accountName, QString oldPassword,
                                           Clock& clock, QWidget* parent)
    : QDialog(parent), m_accountId(accountId), m_accountName(std::move(accountName)),
      m_oldPassword(std::move(oldPassword)), m_clock(clock) {
    setObjectName(QStringLiteral("ForcedPasswordDialog"));
    setWindowTitle(_("设置新密码"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(_("首次登录或密码已被重置，请先设置新密码。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* fields = new QFormLayout();
    lineEdit_Forced_New = new QLineEdit(this);
    lineEdit_Forced_Renew = new QLineEdit(this);
    for (QLineEdit* edit : {lineEdit_Forced_New, lineEdit_Forced_Renew}) {
        edit->setEchoMode(QLineEdit::Password);
    }
    lineEdit_Forced_New->setObjectName(QStringLiteral("lineEdit_Forced_New"));
    lineEdit_Forced_Renew->setObjectName(QStringLiteral("lineEdit_Forced_Renew"));
    fields->addRow(_("新密码"), lineEdit_Forced_New);
    fields->addRow(_("再次输入新密码"), lineEdit_Forced_Renew);
    layout->addLayout(fields);
    pushButton_Forced_Save = new QPushButton(_("确定"), this);
    pushButton_Forced_Save->setObjectName(QStringLiteral("pushButton_Forced_Save"));
    // Return in either field presses this button.
    pushButton_Forced_Save->setDefault(true);
    layout->addWidget(pushButton_Forced_Save);
    setStyleSheet(themeStyleSheet());
    connect(pushButton_Forced_Save, &QPushButton::clicked, this, &ForcedPasswordDialog::btnSave);
    // The login dialog's form font; wide enough that the note wraps onto whole lines.
    if (parent != nullptr) {
        useFontThroughout(*this, parent->font());
    }
    setMinimumWidth(520);
    pushButton_Forced_Save->setMinimumHeight(41);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    lineEdit_Forced_New->setFocus(Qt::OtherFocusReason);
}

void ForcedPasswordDialog::btnSave() {
    // Trimmed as the login window trims what is typed there, so the stored password still matches
    // at the next login. Blanks alone count as empty.
    const QString password = lineEdit_Forced_New->text().trimmed();
    if (password.isEmpty()) {
        warn(this, _("数据不能为空！"));
        return;
    }
    if (password != lineEdit_Forced_Renew->text().trimmed()) {
        warn(this, _("新密码两次输入不一致！"));
        return;
    }
    // The login window hands over the old password already trimmed, so the old one with a blank
    // added is refused too.
    if (password == m_oldPassword) {
        warn(this, _("新密码不能与旧密码相同！"));
        return;
    }
    // Only the hash reaches the store. After a failed write the dialog stays open for another try,
    // with no audit entry made.
    if (!setOwnPassword(m_accountId, hashPassword(password), timeStamp(m_clock.now()))) {
        inform(this, _("修改密码时发生异常！"));
        return;
    }
    // Before the login is accepted: the account is named here, not by the session.
    auditAs(m_accountName, Action::PasswordChanged, {}, {}, QStringLiteral("forced"));
    accept();
}

} // namespace tavlin
