#include "shell/login.h"

#include "base/log.h"
#include "shell/loginwindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace tavlin {
namespace {

#ifdef TAVLIN_TEST_HOOKS
constexpr char kTestLoginVariable[] = "TAVLIN_TEST_LOGIN";

struct TypedLogin {
    QString name;
    QString password;
};

// Takes the test hook's name and password out of the environment. Nothing when unset or
// malformed (the value itself is never logged: it holds a password).
std::optional<TypedLogin> takeTestLogin() {
    if (!qEnvironmentVariableIsSet(kTestLoginVariable)) {
        return std::nullopt;
    }
    const QString value = qEnvironmentVariable(kTestLoginVariable);
    qunsetenv(kTestLoginVariable);
    const auto tab = value.indexOf(QLatin1Char('\t'));
    if (tab < 0) {
        TLOG_WARNING(QStringLiteral("TAVLIN_TEST_LOGIN ignored: no tab between name and password"));
        return std::nullopt;
    }
    return TypedLogin{value.left(tab), value.mid(tab + 1)};
}

void applyTestLogin(LoginWindow& dialog) {
    auto typed = takeTestLogin();
    if (!typed) {
        return;
    }
    // The end-to-end tests start the program many times on one database with the initial
    // password: the hook logs in without the forced change (which stays due).
    dialog.askForcedChange = false;
    // Queued, so it runs inside exec(), once the dialog is shown.
    QTimer::singleShot(0, &dialog, [&dialog, typed = std::move(*typed)] {
        dialog.lineEdit_Username->setText(typed.name);
        dialog.lineEdit_Password->setText(typed.password);
        dialog.pushButton_Login->click();
    });
}
#else
void applyTestLogin(LoginWindow& /*dialog*/) {}
#endif

} // namespace

std::optional<QString> runLogin(QWidget* parent) {
    LoginWindow dialog(parent);
    applyTestLogin(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.username;
}

} // namespace tavlin
