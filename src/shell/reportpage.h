#pragma once
// Report page 4 and preview page 5, built on the main form: the current patient's details and
// report history, a new report read from the device, its preview, printing and deletion.

#include "device/comthread.h"
#include "device/rawdata.h"
#include "report/myreport.h"
#include "shell/printer.h"
#include "shell/shellparts.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;
class QWidget;
class Ui_MainDialog;

namespace tavlin {

class CurrentPatient;
class PrintChooser;

class ReportPage final : public QObject {
    Q_OBJECT

public:
    // `window` parents the message boxes and the document view; `patient` is the patient the
    // page opens for. Of `parts` it takes the clock, the worker maker, the office program,
    // the document view and the printer.
    ReportPage(Ui_MainDialog& form, QWidget& window, const CurrentPatient& patient, const ShellParts& parts,
               QObject* parent = nullptr);
    ~ReportPage() override;
    ReportPage(const ReportPage&) = delete;
    ReportPage& operator=(const ReportPage&) = delete;

    // The report chosen in the history list; empty while none.
    [[nodiscard]] const QString& chosenReport() const { return m_chosen; }
    // The download worker started last; null once it is gone.
    [[nodiscard]] ComThread* worker() const;
    // Whether a download was started whose result has not been handled yet.
    [[nodiscard]] bool downloading() const { return m_pending.has_value(); }
    [[nodiscard]] const QStringList& columns() const { return m_columns; }
    [[nodiscard]] PdfConverter& converter() const;
    [[nodiscard]] DocumentView& view() const;
    [[nodiscard]] DocumentPrinter& printer() const;
    [[nodiscard]] Clock& clock() const { return m_clock; }

    // The patient whose record the boxes hold; empty when none could be loaded.
    [[nodiscard]] const QString& shownUserid() const { return m_shownUserid; }
    // The details as the boxes show them, each trimmed.
    [[nodiscard]] PatientDetails shownDetails() const;
    // Where the document of report `sn` of the patient shown is: the path its row names.
    [[nodiscard]] QString documentPath(const QString& sn) const;
    // The document of the chosen report in ./reports, fetched from the server when only it has
    // it (the report was made on another workstation). Nothing, with the reason shown, when it
    // cannot be had.
    std::optional<QString> chosenDocument();

    // Fills history row `row_num` from a report row.
    void addReportInfo(int row_num, const QVariantList& row);

public slots:
    void open();          // page 4 for the current patient
    void followPatient(); // reopens page 4 for a newly pressed patient while it is shown
    void reloadHistory(); // the history list of the patient shown
    void choose(int row); // a press on a history row chooses its report
    void readNew();       // starts a download for the patient shown
    void downloadFinished(int flag, tavlin::RawData data);
    // Shows how far the running download is, under the history list.
    void showProgress(const tavlin::DownloadProgress& progress);
    void preview();                        // page 5 with the chosen report
    void previewReport(const QString& sn); // chooses report `sn` of the patient shown, and previews it
    void print();        // the chosen report to a printer or a PDF file, as the operator chooses
    void removeChosen(); // asks, then deletes the chosen report and its document
    // Interrupts a running download and waits for its thread; nothing is stored from it.
    void stopDownload();

private:
    // The patient a download was started for: its result is stored under this patient with
    // these details, whatever the page shows when the result arrives.
    struct DownloadPatient {
        QString userid;
        PatientDetails userinfo;
    };

    void setUpList();
    void setUpView(const ShellParts& parts);
    void setBusy(bool busy);
    void selectReport(const QString& sn);
    void startPrint(const QString& path);
    std::optional<PrintOrder> choosePrintOrder(const QString& path);
    void printDone(const QString& path);
    void printNotDone(const QString& path, const QString& error);
    void storeWaitingReports();
    [[nodiscard]] QString namedDocument(const QStringList& stored, const QString& sn) const;
    void followSelection();
    void clearPatient();
    bool fillPatient(const QString& userid);

    Ui_MainDialog& m_form;
    QWidget& m_window;
    const CurrentPatient& m_patient;
    Clock& m_clock;
    std::function<ComThread*(QObject* parent)> m_makeWorker;
    QStringList m_columns;
    QString m_chosen;
    QString m_shownUserid; // whose record the boxes hold; empty when the page could not load it
    std::optional<DownloadPatient> m_pending;
    QPointer<ComThread> m_worker;
    QPointer<PdfConverter> m_converter;
    QPointer<DocumentView> m_view;
    QPointer<DocumentPrinter> m_printer;
    std::shared_ptr<PrintChooser> m_chooser;
    // The print sent and not answered yet: the document and the operator's order.
    std::optional<std::pair<QString, PrintOrder>> m_printing;
    QTimer* m_retry = nullptr; // offers waiting reports to the server again
};

} // namespace tavlin
