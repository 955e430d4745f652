#pragma once
// The password change a login must make before anything else: after the first login with the
// installation's initial password, and after an administrator reset the password.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavlin {

class Clock;

class ForcedPasswordDialog : public QDialog {
    Q_OBJECT

public:
    // `oldPassword` (the one just typed) may not be chosen again.
    ForcedPasswordDialog(qlonglong accountId, QString accountName, QString oldPassword, Clock& clock,
                         QWidget* parent = nullptr);

    QLineEdit* lineEdit_Forced_New = nullptr;
    QLineEdit* lineEdit_Forced_Renew = nullptr;
    QPushButton* pushButton_Forced_Save = nullptr;

public slots:
    // Checks and stores the new password; accepts the dialog once it is stored.
    void btnSave();

private:
    qlonglong m_accountId;
    QString m_accountName;
    QString m_oldPassword;
    Clock& m_clock;
};

} // namespace tavlin
