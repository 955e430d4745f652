#pragma once
// The "recently deleted" page: deleted patients and reports kept for some days, each
// restorable with one action. A page of its own form, added to the main window's page stack.

#include <QObject>
#include <QString>

#include <memory>

class QTabWidget;
class QWidget;
class Ui_Form_Trash;

namespace tavlin {

// The line the delete confirmations end with: how long the deleted stays restorable; empty
// while no store is open.
QString keptForDaysNote();

class TrashPage : public QObject {
    Q_OBJECT
public:
    TrashPage(QTabWidget& pages, QWidget& window, QObject* parent = nullptr);
    ~TrashPage() override;

    // Fills the list and shows the page.
    void show();
    // Restores the entry chosen in the list.
    void restoreChosen();
    [[nodiscard]] Ui_Form_Trash& form() { return *m_form; }

signals:
    // For the patient list, after the fact (the audit entry is written by then).
    void restored(const QString& kind, const QString& userid, const QString& sn);

private:
    void fill();

    QTabWidget& m_pages;
    QWidget& m_window;
    QWidget* m_page; // owned by the page stack
    std::unique_ptr<Ui_Form_Trash> m_form;
};

} // namespace tavlin
