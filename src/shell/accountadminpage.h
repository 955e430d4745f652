#pragma once
// The account administration page: an administrator adds accounts, disables and enables them
// and resets their passwords. Its own form, added to the main window's page stack by code.
// Operators never reach it: the settings menu leaves its entry out and `open` refuses.

#include <QObject>

#include <memory>
#include <optional>

class QTabWidget;
class QWidget;
class Ui_AccountAdminPage;

namespace tavlin {

class Clock;

class AccountAdminPage final : public QObject {
    Q_OBJECT

public:
    AccountAdminPage(QTabWidget& tabs, QWidget& window, Clock& clock, QObject* parent = nullptr);
    ~AccountAdminPage() override;

    [[nodiscard]] Ui_AccountAdminPage& form() { return *m_form; }
    [[nodiscard]] QWidget& page() { return *m_page; }
    [[nodiscard]] int pageIndex() const { return m_index; }

public slots:
    // Shows the page with the accounts listed; refused (and false) for an operator.
    bool open();
    void reload();
    void addNew();
    void disableChosen();
    void enableChosen();
    void resetChosen();

signals:
    void quit();

private:
    [[nodiscard]] std::optional<qlonglong> chosenId() const;
    void setDisabled(bool disabled);

    std::unique_ptr<Ui_AccountAdminPage> m_form;
    QTabWidget& m_tabs;
    QWidget* m_page = nullptr;
    QWidget& m_window;
    Clock& m_clock;
    int m_index = -1;
};

} // namespace tavlin
