#pragma once
// LoginWindow: the login dialog run once at start-up. Accepted only after the store has
// matched the typed name and password; `username` then holds the account name.

#include "ui_login.h"

#include <QDialog>
#include <QString>

class QTimer;

namespace tavlin {

// Seconds the login button stays disabled after `failuresInRow` refused tries: none for the
// first four, then 2, 4, 8 ... up to 60. Never a lock-out: the clinic must be able to work.
int loginRetryDelaySeconds(int failuresInRow);

class LoginWindow : public QDialog, public Ui_Dialog {
    Q_OBJECT

public:
    explicit LoginWindow(QWidget* parent = nullptr);

    // The accepted account name (trimmed); empty until the dialog is accepted.
    QString username;

public slots:
    // Checks the typed name and password; accepts the dialog or shows the refusal. A disabled
    // account is refused as a wrong password; after five refusals in a row the button waits a
    // growing delay, counting down on it. The refusals of an account are kept in the store, so
    // its delay also holds after a restart. An account that must change its password (also one
    // opened by the empty clear password of an earlier installation), or that logs in with the
    // installation's initial password, does that first (ForcedPasswordDialog); the login is
    // accepted only once the new one is stored.
    void btnLogin();

private:
    static QString refusalText();

public:
#ifdef TAVLIN_TEST_HOOKS
    // False only for the test hook of runLogin (test builds): an account that must change its
    // password gets in without the change dialog.
    bool askForcedChange = true;
#endif

    // Seconds left before the next try; 0 when the button is free.
    [[nodiscard]] int retryWaitLeft() const {
        return m_waitLeft;
    }

private:
    [[nodiscard]] bool forcedChangeAsked() const;
    // `storedFailures`: the refusals in a row the store holds for the account of `name`.
    void refuse(const QString& name, int storedFailures);
    void startRetryDelay(int seconds);
    void tickRetryDelay();

    int m_failuresInRow = 0;
    int m_waitLeft = 0;
    QTimer* m_retryTimer = nullptr;
    QString m_loginText;
};

} // namespace tavlin
