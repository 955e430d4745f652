#pragma once
// Sending a report document to the default printer without showing a window. On Windows the
// shell's print action would stand behind this interface; here the document's PDF (made by
// LibreOffice, cached beside it) goes to CUPS.

#include <QObject>
#include <QString>

namespace tavlin {

class PdfConverter;

class DocumentPrinter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts printing the document at `path` and returns at once. Failures are logged at
    // ERROR and reported through `printFailed`; the user is not asked anything.
    virtual void printDocument(const QString& path) = 0;

signals:
    void printed(const QString& path);
    void printFailed(const QString& path, const QString& error);
};

// Waits for the document's PDF, then hands it on with `sendPdf`.
class PdfPrinter : public DocumentPrinter {
    Q_OBJECT

public:
    explicit PdfPrinter(PdfConverter& converter, QObject* parent = nullptr);

    void printDocument(const QString& path) override;

protected:
    // `docx` as asked for (absolute), `pdf` its PDF. Ends in `printed` or in `fail`.
    virtual void sendPdf(const QString& docx, const QString& pdf) = 0;
    void fail(const QString& docx, const QString& error);

private:
    void pdfReady(const QString& docx, const QString& pdf);
    void pdfFailed(const QString& docx, const QString& error);

    PdfConverter& m_converter;
    QStringList m_waiting; // documents asked for whose PDF has not come yet
};

// Absolute path of CUPS's "lp"; empty when it is not installed.
QString defaultLpProgram();

// The PDF to the default destination of CUPS through `lp` (or a command taking the same
// arguments: "-t", title, file).
class CupsPrinter final : public PdfPrinter {
    Q_OBJECT

public:
    explicit CupsPrinter(PdfConverter& converter, QString lpProgram = defaultLpProgram(),
                         QObject* parent = nullptr);

protected:
    void sendPdf(const QString& docx, const QString& pdf) override;

private:
    QString m_program;
};

// Prints to a file: the PDF is written to `target` (replacing it).
class PdfFilePrinter final : public PdfPrinter {
    Q_OBJECT

public:
    PdfFilePrinter(PdfConverter& converter, QString target, QObject* parent = nullptr);

protected:
    void sendPdf(const QString& docx, const QString& pdf) override;

private:
    QString m_target;
};

} // namespace tavlin
