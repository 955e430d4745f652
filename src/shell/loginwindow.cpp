#include "shell/loginwindow.h"

#include "base/clock.h"
#include "base/i18n.h"
#include "base/text.h"
#include "config/config.h"
#include "shell/appearance.h"
#include "shell/forcedpassword.h"
#include "shell/session.h"
#include "store/accounts.h"
#include "store/audit.h"
#include "store/mysqlite.h"

#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace tavlin {
namespace {

// The form font at 14 points for the dialog and each of its widgets.
void useFormFont(QDialog& dialog) {
    const auto family = registerFormFont();
    if (!family) {
        return;
    }
    useFontThroughout(dialog, QFont(*family, 14));
}

// The file the program read its settings from; before any was read, the one it looks for.
QString configPathShown() {
    const QString loaded = configFilePath();
    return loaded.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("config.ini")) : loaded;
}
constexpr int kFreeTries = 4;
constexpr int kMaxDelaySeconds = 60;

// The installation's initial password, which everybody can read in config.ini: an account
// that still logs in with it (also one kept from an earlier installation) changes it first.
bool installationPassword(const QString& password) {
    if (password.isEmpty()) {
        return false;
    }
    const SettingRead initial = configSetting(QStringLiteral("Account"), QStringLiteral("InitialPassword"));
    return initial.value && !initial.value->trimmed().isEmpty() && password == initial.value->trimmed();
}

// Seconds still to wait before a try for `name`, after the refusals stored for its account
// (they outlive a restart of the program).
int storedWaitSeconds(const QString& name, const QDateTime& now) {
    const std::optional<LoginFailures> failures = loginFailures(name);
    if (!failures || failures->count == 0 || !failures->last.isValid()) {
        return 0;
    }
    const qint64 due = failures->last.toSecsSinceEpoch() + loginRetryDelaySeconds(failures->count);
    return int(std::clamp<qint64>(due - now.toSecsSinceEpoch(), 0, kMaxDelaySeconds));
}

} // namespace

int loginRetryDelaySeconds(int failuresInRow) {
    if (failuresInRow <= kFreeTries) {
        return 0;
    }
    const int doublings = std::min(failuresInRow - kFreeTries, 6); // 2^6 already passes the cap
    return std::min(1 << doublings, kMaxDelaySeconds);
}

LoginWindow::LoginWindow(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    useFormFont(*this);
    // The tab order alone would open in the name field; the name is pre-filled, so the
    // password is what the user types first.
    lineEdit_Password->setFocus(Qt::OtherFocusReason);
    setWindowTitle(_("系统登录"));
    setStyleSheet(themeStyleSheet());
    connect(pushButton_Login, &QPushButton::clicked, this, &LoginWindow::btnLogin);
    setWindowIcon(QIcon(QStringLiteral("main.ico")));
    username.clear();
}

// With no account at all no password can be right: the operator is told where the first one
// comes from instead of being sent to retype.
QString LoginWindow::refusalText() {
    if (anyAccountExists() == false) {
        return fmt(_("尚无任何账户。请在 {0} 的 [Account] 段设置 InitialPassword，然后重新启动程序。"),
                   QDir::toNativeSeparators(configPathShown()));
    }
    return _("用户名或者密码错误！");
}

void LoginWindow::btnLogin() {
    if (m_waitLeft > 0) {
        return; // Enter while the button waits
    }
    const QString name = lineEdit_Username->text().trimmed();
    const QString password = lineEdit_Password->text().trimmed();
    const QDateTime now = systemClock().now();
    // The password is not even checked while the account's wait runs.
    if (const int wait = storedWaitSeconds(name, now); wait > 0) {
        startRetryDelay(wait);
        return;
    }
    const LoginCheck check = checkLogin(name, password, now);
    switch (check.verdict) {
    case LoginVerdict::Failed:
        return; // the store has logged why the lookup could not run
    case LoginVerdict::Refused:
        refuse(name, check.failures);
        return;
    case LoginVerdict::Accepted:
        break;
    }
    if ((check.account.mustChange || installationPassword(password)) && forcedChangeAsked()) {
        ForcedPasswordDialog change(check.account.id, check.account.name, password, systemClock(), this);
        if (change.exec() != QDialog::Accepted) {
            return; // not logged in until the new password is stored
        }
    }
    m_failuresInRow = 0;
    setCurrentSession({check.account.id, check.account.name, check.account.role});
    audit(Action::Login);
    username = name;
    accept();
}

bool LoginWindow::forcedChangeAsked() const {
#ifdef TAVLIN_TEST_HOOKS
    return askForcedChange;
#else
    return true;
#endif
}

void LoginWindow::refuse(const QString& name, int storedFailures) {
    ++m_failuresInRow;
    // What was typed as a name is recorded only when it is an account's: a password typed into
    // the name field must not reach the trail.
    const std::optional<bool> known = accountNameTaken(name);
    auditAs(known.value_or(false) ? name : QString(), Action::LoginFailed, {}, {},
            known.value_or(false) ? QString() : QStringLiteral("unknown account"));
    startRetryDelay(loginRetryDelaySeconds(std::max(m_failuresInRow, storedFailures)));
    QMessageBox::warning(this, _("提示"), refusalText());
}

void LoginWindow::startRetryDelay(int seconds) {
    if (seconds <= 0) {
        return;
    }
    if (m_retryTimer == nullptr) {
        m_retryTimer = new QTimer(this);
        m_retryTimer->setInterval(1000);
        connect(m_retryTimer, &QTimer::timeout, this, &LoginWindow::tickRetryDelay);
        m_loginText = pushButton_Login->text();
    }
    m_waitLeft = seconds;
    pushButton_Login->setEnabled(false);
    pushButton_Login->setText(QStringLiteral("%1 (%2)").arg(m_loginText).arg(m_waitLeft));
    m_retryTimer->start();
}

void LoginWindow::tickRetryDelay() {
    --m_waitLeft;
    if (m_waitLeft > 0) {
        pushButton_Login->setText(QStringLiteral("%1 (%2)").arg(m_loginText).arg(m_waitLeft));
        return;
    }
    m_retryTimer->stop();
    pushButton_Login->setText(m_loginText);
    pushButton_Login->setEnabled(true);
}

} // namespace tavlin
