#pragma once
// The page that shows the audit trail to an administrator, filtered by date range, account and
// patient ID, and exports what it shows as CSV. Its own form, added to the page stack by code.

#include "store/audit.h"

#include <QObject>
#include <QVector>

#include <memory>

class QTabWidget;
class QWidget;
class Ui_AuditPage;

namespace tavlin {

class Clock;

// Verifies the trail's chain (verifyAuditChain); a broken chain is logged.
AuditChainCheck checkAuditTrail();
// What an administrator is told about `check`: empty when the chain holds and covers every
// entry.
QString auditChainNotice(const AuditChainCheck& check);

class AuditPage final : public QObject {
    Q_OBJECT

public:
    AuditPage(QTabWidget& tabs, QWidget& window, Clock& clock, QObject* parent = nullptr);
    ~AuditPage() override;

    [[nodiscard]] Ui_AuditPage& form() { return *m_form; }
    [[nodiscard]] int pageIndex() const { return m_index; }
    [[nodiscard]] const QVector<AuditEntry>& shown() const { return m_shown; }

    // Writes the entries shown to `path`; false (after a message) when it cannot.
    bool exportTo(const QString& path);

public slots:
    // Shows the page with the last 30 days; refused (and false) for an operator.
    bool open();
    void query();
    // Asks where to write the CSV file, then exportTo.
    void exportCsv();

signals:
    void quit();

private:
    void showChain(const AuditChainCheck& check);

    std::unique_ptr<Ui_AuditPage> m_form;
    QTabWidget& m_tabs;
    QWidget& m_window;
    Clock& m_clock;
    int m_index = -1;
    QVector<AuditEntry> m_shown;
};

} // namespace tavlin
