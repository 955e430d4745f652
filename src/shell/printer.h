#pragma once
// Sending a report document to a printer, or its PDF to a file. On Windows the shell's print
// action would stand behind this interface; here the document's PDF (made by LibreOffice,
// cached beside it) goes to CUPS as it is: the printer gets the vector PDF, nothing is redrawn.

#include <QObject>
#include <QString>
#include <QStringList>

#include <utility>

namespace tavlin {

class PdfConverter;

// Where a report goes and how, as the operator chose it in the print dialog.
struct PrintOrder {
    QString printer; // CUPS destination; empty: the default destination
    int copies = 1;
    int firstPage = 0; // with lastPage: the pages to print; 0: all
    int lastPage = 0;
    QString file; // not empty: the PDF is saved to this file, nothing is printed
    [[nodiscard]] bool toFile() const { return !file.isEmpty(); }
};

// Arguments of CUPS's "lp" for `order`, ending with the title and the PDF.
QStringList lpArguments(const PrintOrder& order, const QString& title, const QString& pdf);

class DocumentPrinter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts printing the document at `path` as `order` says and returns at once. Ends in
    // `printed` or, logged at ERROR, in `printFailed`.
    virtual void print(const QString& path, const PrintOrder& order) = 0;
    // One copy to the default destination.
    void printDocument(const QString& path) { print(path, PrintOrder{}); }

signals:
    void printed(const QString& path);
    // `error` in the operator's words (the log has the technical cause).
    void printFailed(const QString& path, const QString& error);
};

// Waits for the document's PDF, then hands it on with `sendPdf`.
class PdfPrinter : public DocumentPrinter {
    Q_OBJECT

public:
    explicit PdfPrinter(PdfConverter& converter, QObject* parent = nullptr);

    void print(const QString& path, const PrintOrder& order) override;

protected:
    // `docx` as asked for (absolute), `pdf` its PDF, `order` never to a file. Ends in `printed`
    // or in `fail`.
    virtual void sendPdf(const QString& docx, const QString& pdf, const PrintOrder& order) = 0;
    // `logged` goes to the log (English, without the patient's name), `shown` to the operator.
    void fail(const QString& docx, const QString& logged, const QString& shown);
    // The PDF copied to `target`, replacing it.
    void savePdf(const QString& docx, const QString& pdf, const QString& target);

private:
    void pdfReady(const QString& docx, const QString& pdf);
    void pdfFailed(const QString& docx, const QString& error);

    PdfConverter& m_converter;
    // Documents asked for whose PDF has not come yet, each with its order.
    QList<std::pair<QString, PrintOrder>> m_waiting;
};

// Absolute path of CUPS's "lp"; empty when it is not installed.
QString defaultLpProgram();

// The PDF to a CUPS destination through `lp` (or a command taking the same arguments, see
// lpArguments).
class CupsPrinter final : public PdfPrinter {
    Q_OBJECT

public:
    explicit CupsPrinter(PdfConverter& converter, QString lpProgram = defaultLpProgram(),
                         QObject* parent = nullptr);

protected:
    void sendPdf(const QString& docx, const QString& pdf, const PrintOrder& order) override;

private:
    QString m_program;
};

// Prints to a file: the PDF is written to `target` (replacing it), whatever printer is asked for.
class PdfFilePrinter final : public PdfPrinter {
    Q_OBJECT

public:
    PdfFilePrinter(PdfConverter& converter, QString target, QObject* parent = nullptr);

protected:
    void sendPdf(const QString& docx, const QString& pdf, const PrintOrder& order) override;

private:
    QString m_target;
};

} // namespace tavlin
