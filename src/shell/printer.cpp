#include "shell/printer.h"

#include "base/log.h"
#include "base/text.h"
#include "report/pdfconvert.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace tavlin {
namespace {

constexpr int kPrintCommandTimeoutMs = 60000;

QProcessEnvironment commandEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    return env;
}

} // namespace

PdfPrinter::PdfPrinter(PdfConverter& converter, QObject* parent)
    : DocumentPrinter(parent), m_converter(converter) {
    connect(&m_converter, &PdfConverter::ready, this, &PdfPrinter::pdfReady);
    connect(&m_converter, &PdfConverter::failed, this, &PdfPrinter::pdfFailed);
}

void PdfPrinter::printDocument(const QString& path) {
    const QString docx = QFileInfo(path).absoluteFilePath();
    m_waiting << docx;
    m_converter.request(docx);
}

void PdfPrinter::fail(const QString& docx, const QString& error) {
    // Document paths carry the patient's name: the log names the report by its number only.
    const QString fileName = QFileInfo(docx).fileName();
    const QString report = QStringLiteral("report ") + fileName.section(QLatin1Char('-'), 0, 0);
    TLOG_ERROR(fmt("Printing {0} failed: {1}", report,
                   QString(error).replace(docx, report).replace(fileName, report)));
    emit printFailed(docx, error);
}

void PdfPrinter::pdfReady(const QString& docx, const QString& pdf) {
    // Every print asked for gets one copy, also when the preview asked for the same PDF.
    const auto asked = m_waiting.removeAll(docx);
    for (int k = 0; k < asked; ++k) {
        sendPdf(docx, pdf);
    }
}

void PdfPrinter::pdfFailed(const QString& docx, const QString& error) {
    if (m_waiting.removeAll(docx) > 0) {
        fail(docx, error);
    }
}

QString defaultLpProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("lp"));
}

CupsPrinter::CupsPrinter(PdfConverter& converter, QString lpProgram, QObject* parent)
    : PdfPrinter(converter, parent), m_program(std::move(lpProgram)) {}

void CupsPrinter::sendPdf(const QString& docx, const QString& pdf) {
    if (m_program.isEmpty() || !QFileInfo(m_program).isAbsolute()) {
        fail(docx, QStringLiteral("no printing command (CUPS lp) installed"));
        return;
    }
    auto* process = new QProcess(this);
    process->setProcessEnvironment(commandEnvironment());
    connect(process, &QProcess::errorOccurred, this, [this, process, docx](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(docx, fmt("{0} did not start: {1}", m_program, process->errorString()));
            process->deleteLater();
        }
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, process, docx](int code, QProcess::ExitStatus status) {
                if (status == QProcess::NormalExit && code == 0) {
                    emit printed(docx);
                } else {
                    const QString errors = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                    fail(docx, fmt("{0} ended with {1}: {2}", m_program, QString::number(code), errors));
                }
                process->deleteLater();
            });
    QTimer::singleShot(kPrintCommandTimeoutMs, process, [process] { process->kill(); });
    // The PDF path is absolute, so it can never be read as an option.
    process->start(m_program, {QStringLiteral("-t"), QFileInfo(docx).fileName(), pdf});
}

PdfFilePrinter::PdfFilePrinter(PdfConverter& converter, QString target, QObject* parent)
    : PdfPrinter(converter, parent), m_target(std::move(target)) {}

void PdfFilePrinter::sendPdf(const QString& docx, const QString& pdf) {
    if ((QFileInfo::exists(m_target) && !QFile::remove(m_target)) || !QFile::copy(pdf, m_target)) {
        fail(docx, fmt("PDF cannot be written to {0}", m_target));
        return;
    }
    emit printed(docx);
}

} // namespace tavlin
