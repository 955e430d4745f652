#pragma once
// Account pages 8 (account name) and 9 (password), built on the main form. Both find the
// account by name and let the store check the password; a new password reaches the database
// only as its hash.

#include <QObject>

class QWidget;
class Ui_MainDialog;

namespace tavlin {

class Clock;

class AccountPages final : public QObject {
    Q_OBJECT

public:
    // `window` parents the message boxes; `clock` stamps the changes.
    AccountPages(Ui_MainDialog& form, QWidget& window, Clock& clock, QObject* parent = nullptr);

public slots:
    void showRename();   // page 8, empty
    void saveName();     // renames the account; the account field follows
    void showPassword(); // page 9, empty
    void savePassword();

private:
    [[nodiscard]] QString now() const;

    Ui_MainDialog& m_form;
    QWidget& m_window;
    Clock& m_clock;
};

} // namespace tavlin
