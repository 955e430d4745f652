#pragma once
// LoginWindow: the login dialog run once at start-up. Accepted only after the store has
// matched the typed name and password; `username` then holds the account name.

#include "ui_login.h"

#include <QDialog>
#include <QString>

namespace tavlin {

class LoginWindow : public QDialog, public Ui_Dialog {
    Q_OBJECT

public:
    explicit LoginWindow(QWidget* parent = nullptr);

    // The accepted account name (trimmed); empty until the dialog is accepted.
    QString username;

public slots:
    // Checks the typed name and password; accepts the dialog or shows the refusal.
    // Tries are not limited and not delayed: there is one local account and no network.
    void btnLogin();

private:
    static QString refusalText();
};

} // namespace tavlin
