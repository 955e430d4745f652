#pragma once
// PDF copies of report documents, made by LibreOffice in the background and kept beside the
// document ("x.docx" -> "x.pdf"). A copy counts only while its modification time equals the
// document's, so a changed or replaced document is converted again.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;
class QTemporaryDir;
class QTimer;

namespace tavlin {

// Absolute path of LibreOffice's "soffice"; empty when it is not installed.
QString defaultOfficeProgram();

// "dir/name.pdf" for "dir/name.docx".
QString pdfCachePath(const QString& docx);
// Whether the cached PDF of `docx` is there and belongs to the document as it is now.
bool hasCurrentPdf(const QString& docx);
// Removes the cached PDF of `docx`; true when none is left.
bool removeCachedPdf(const QString& docx);

// The report number of a report document "./reports/<sn>-<name>.docx": the part of its file
// name before the first '-'. Log lines name documents by it, never by the patient's name.
QString reportNumberOf(const QString& docx);

class OfficeService;

// Converts documents one at a time, through one LibreOffice kept running headless on a private
// profile (a running LibreOffice of the user never takes the call); where that office cannot
// run (no UNO for Python), each conversion starts LibreOffice anew. Never blocks the caller:
// every request ends in one `ready` or `failed`, delivered through the event loop. No office
// process outlives the converter.
class PdfConverter : public QObject {
    Q_OBJECT

public:
    explicit PdfConverter(QString officeProgram = defaultOfficeProgram(), QObject* parent = nullptr);
    ~PdfConverter() override;
    PdfConverter(const PdfConverter&) = delete;
    PdfConverter& operator=(const PdfConverter&) = delete;

    // Starts the resident office in the background (at login), so that the first conversion
    // does not wait seconds for it. Returns at once; `officeReady` follows. A request starts it
    // as well, when this was not called.
    void warmUp();
    // Whether the resident office runs and answers.
    [[nodiscard]] bool warm() const;
    // Whether LibreOffice could not run here at the last try (neither the resident office nor
    // one started for a document): the operator must be told, not only that a PDF failed.
    [[nodiscard]] bool officeFails() const { return m_officeFails; }
    // Process group of the resident office; 0 when none runs.
    [[nodiscard]] qint64 officeProcessGroup() const;

    // Asks for the PDF of `docx`. A current cached copy is answered without converting; a
    // document already waiting or being converted is not queued twice.
    void request(const QString& docx);
    // Whether a conversion runs or waits.
    [[nodiscard]] bool busy() const;
    // The program converting the next documents; empty for none (every conversion then fails).
    void setOfficeProgram(const QString& program);
    // Longest time one conversion may take before it is given up.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

signals:
    // `docx` as requested; `pdf` the cached copy.
    void ready(const QString& docx, const QString& pdf);
    void failed(const QString& docx, const QString& error);
    // The resident office answers (after warmUp, a first request, or its restart).
    void officeReady();

private:
    struct Job {
        QString docx;
        QString input;  // the copy LibreOffice reads
        QString output; // the PDF it writes
        QDateTime stamp;
        int attempts = 0;
    };

    void startNext();
    Job nextJob();
    [[nodiscard]] bool officeFound() const;
    [[nodiscard]] bool serviceUsable() const;
    OfficeService& service();
    bool prepare(Job& job);
    void convertResident(Job job);
    void convertOnce(Job job);
    void finishJob(bool ok, const QString& error);
    void officeLost(const QString& reason);
    void timedOut();
    void finishCurrent();
    void succeed(const QString& docx, const QString& pdf);
    void fail(const QString& docx, const QString& error);

    QString m_program;
    int m_timeoutMs = 120000;
    QStringList m_waiting;
    std::optional<Job> m_job;
    int m_lostInARow = 0;
    bool m_officeFails = false;
    QProcess* m_process = nullptr; // a one-time office
    QTimer* m_timer = nullptr;
    std::unique_ptr<QTemporaryDir> m_work;    // profiles, input copy and output of the conversions
    std::unique_ptr<OfficeService> m_service; // ends before m_work goes
};

} // namespace tavlin
