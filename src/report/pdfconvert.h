#pragma once
// PDF copies of report documents, made by LibreOffice in the background and kept beside the
// document ("x.docx" -> "x.pdf"). A copy counts only while its modification time equals the
// document's, so a changed or replaced document is converted again.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace tavlin {

// Absolute path of LibreOffice's "soffice"; empty when it is not installed.
QString defaultOfficeProgram();

// "dir/name.pdf" for "dir/name.docx".
QString pdfCachePath(const QString& docx);
// Whether the cached PDF of `docx` is there and belongs to the document as it is now.
bool hasCurrentPdf(const QString& docx);
// Removes the cached PDF of `docx`; true when none is left.
bool removeCachedPdf(const QString& docx);

// Converts documents one at a time, each with LibreOffice started headless on a private
// profile (a running LibreOffice of the user never takes the call). Never blocks the caller:
// every request ends in one `ready` or `failed`, delivered through the event loop.
class PdfConverter : public QObject {
    Q_OBJECT

public:
    explicit PdfConverter(QString officeProgram = defaultOfficeProgram(), QObject* parent = nullptr);
    ~PdfConverter() override;
    PdfConverter(const PdfConverter&) = delete;
    PdfConverter& operator=(const PdfConverter&) = delete;

    // Asks for the PDF of `docx`. A current cached copy is answered without converting; a
    // document already waiting or being converted is not queued twice.
    void request(const QString& docx);
    // Whether a conversion runs or waits.
    [[nodiscard]] bool busy() const;
    // The program converting the next documents; empty for none (every conversion then fails).
    void setOfficeProgram(const QString& program) { m_program = program; }
    // Longest time one conversion may take before it is given up.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

signals:
    // `docx` as requested; `pdf` the cached copy.
    void ready(const QString& docx, const QString& pdf);
    void failed(const QString& docx, const QString& error);

private:
    void startNext();
    void finishCurrent(bool started);
    void succeed(const QString& docx, const QString& pdf);
    void fail(const QString& docx, const QString& error);

    QString m_program;
    int m_timeoutMs = 120000;
    QStringList m_waiting;
    QString m_current;
    QProcess* m_process = nullptr;
    std::unique_ptr<QTemporaryDir> m_work; // profile, input copy and output of the conversions
};

} // namespace tavlin
