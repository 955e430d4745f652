/*
 * Prints a document by having it converted to PDF first, then handing the PDF to the lp command or
 * copying it to a file. print() queues the order and asks the converter; the converter's ready or
 * failed signal later picks the matching orders out of m_waiting. Each picked order goes on to
 * savePdf, sendPdf or fail, and the outcome is told by the printed or printFailed signal, so
 * callers must not expect a result when print() returns.
 */
#include "shell/printer.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "report/pdfconvert.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tavlin {
namespace {

constexpr int kPrintCommandTimeoutMs = 60000;

QProcessEnvironment commandEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process inherits everything else, but libraries preloaded into this program are
    // not forced into lp.
    env.remove(QStringLiteral("LD_PRELOAD"));
    return env;
}

} // namespace

QStringList lpArguments(const PrintOrder& order, const QString& title, const QString& pdf) {
    QStringList args;
    // Without -d, lp uses the default destination; likewise -n is left out for a single copy.
    if (!order.printer.isEmpty()) {
        args << QStringLiteral("-d") << order.printer;
    }
    if (order.copies > 1) {
        args << QStringLiteral("-n") << QString::number(order.copies);
    }
    if (order.firstPage > 0) {
        // A last page below the first is raised to it: 2 and 5 give "2-5", while 3 and 0 give
        // "3-3". A first page of 0 prints the whole document.
        const int last = std::max(order.firstPage, order.lastPage);
        args << QStringLiteral("-P") << QStringLiteral("%1-%2").arg(order.firstPage).arg(last);
    }
    // The PDF path is absolute, so it can never be read as an option.
    args << QStringLiteral("-t") << title << pdf;
    return args;
}

PdfPrinter::PdfPrinter(PdfConverter& converter, QObject* parent)
    : DocumentPrinter(parent), m_converter(converter) {
    // The converter may serve others too, so these slots also hear about documents not asked for
    // here; those match nothing in m_waiting and are passed over.
    connect(&m_converter, &PdfConverter::ready, this, &PdfPrinter::pdfReady);
    connect(&m_converter, &PdfConverter::failed, this, &PdfPrinter::pdfFailed);
}

void PdfPrinter::print(const QString& path, const PrintOrder& order) {
    // The absolute path is the key that pdfReady and pdfFailed compare with, so the converter has
    // to report the same string back.
    const QString docx = QFileInfo(path).absoluteFilePath();
    // Queued before the request, so that an answer given during request() already finds the order.
    m_waiting.append({docx, order});
    m_converter.request(docx);
}

void PdfPrinter::fail(const QString& docx, const QString& logged, const QString& shown) {
    // Document paths carry the patient's name: the log names the report by its number only.
    const QString report = QStringLiteral("report ") + reportNumberOf(docx);
    // The full path is replaced before the bare file name. The other way round, the path would no
    // longer match and its folders would stay in the log.
    TLOG_ERROR(fmt("Printing {0} failed: {1}", report,
                   QString(logged).replace(docx, report).replace(QFileInfo(docx).fileName(), report)));
    emit printFailed(docx, shown);
}

void PdfPrinter::savePdf(const QString& docx, const QString& pdf, const QString& target) {
    // QFile::copy does not overwrite, so an existing target has to go first; a target that does
    // not exist yet is no failure.
    if ((QFileInfo::exists(target) && !QFile::remove(target)) || !QFile::copy(pdf, target)) {
        fail(docx, QStringLiteral("PDF cannot be written to the chosen file"),
             fmt(_("无法写入文件 {0}。请选择其他文件夹或文件名。"), target));
        return;
    }
    emit printed(docx);
}

void PdfPrinter::pdfReady(const QString& docx, const QString& pdf) {
    // Every print asked for is sent, also when the preview asked for the same PDF.
    const auto waiting = std::exchange(m_waiting, {});
    // The list is emptied before the loop because the calls below emit signals, and a slot may
    // call print() and append to m_waiting. Orders for other documents are put back: with A, B, A
    // waiting and A ready, both A orders are sent and B stays.
    for (const auto& [asked, order] : waiting) {
        if (asked != docx) {
            m_waiting.append({asked, order});
        } else if (order.toFile()) {
            savePdf(docx, pdf, order.file);
        } else {
            sendPdf(docx, pdf, order);
        }
    }
}

void PdfPrinter::pdfFailed(const QString& docx, const QString& error) {
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& entry : waiting) {
        if (entry.first != docx) {
            m_waiting.append(entry);
        } else {
            fail(docx, error, _("无法生成报告的PDF，因此无法打印。详情见日志。"));
        }
    }
}

QString defaultLpProgram() {
    // Gives an empty string when lp is not on the PATH; a CupsPrinter built with that reports a
    // failure for every order it is asked to send.
    return QStandardPaths::findExecutable(QStringLiteral("lp"));
}

CupsPrinter::CupsPrinter(PdfConverter& converter, QString lpProgram, QObject* parent)
    : PdfPrinter(converter, parent), m_program(std::move(lpProgram)) {}

void CupsPrinter::sendPdf(const QString& docx, const QString& pdf, const PrintOrder& order) {
    if (m_program.isEmpty() || !QFileInfo(m_program).isAbsolute()) {
        fail(docx, QStringLiteral("no printing command (CUPS lp) installed"),
             _("这台电脑没有安装打印命令（CUPS 的 lp）。请技术人员安装 cups-client。"));
        return;
    }
    auto* process = new QProcess(this);
    process->setProcessEnvironment(commandEnvironment());
    // Connected before start(), since a failed start may be reported from within it.
    connect(process, &QProcess::errorOccurred, this, [this, process, docx](QProcess::ProcessError error) {
        // After a failed start QProcess emits no finished signal, so it is handled here. Other
        // errors, such as a crash, are left to the finished handler; reporting them here as well
        // would announce one failure twice.
        if (error == QProcess::FailedToStart) {
            fail(docx, fmt("{0} did not start: {1}", m_program, process->errorString()),
                 _("这台电脑没有安装打印命令（CUPS 的 lp）。请技术人员安装 cups-client。"));
            process->deleteLater();
        }
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, process, docx](int code, QProcess::ExitStatus status) {
                // The exit code means something only after a normal exit, so both are tested.
                // Success means that lp took the job, not that the paper is out.
                if (status == QProcess::NormalExit && code == 0) {
                    emit printed(docx);
                } else {
                    const QString errors = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                    fail(docx, fmt("{0} ended with {1}: {2}", m_program, QString::number(code), errors),
                         fmt(_("打印系统没有接受这个任务：{0}"),
                             errors.isEmpty() ? _("打印命令没有应答") : errors));
                }
                process->deleteLater();
            });
    // After 60 seconds a hanging command is killed, which ends in the finished handler as a crash
    // and so as a failed print. With the process as context object, the timer does nothing once
    // the process has been deleted.
    QTimer::singleShot(kPrintCommandTimeoutMs, process, [process] { process->kill(); });
    process->start(m_program, lpArguments(order, QFileInfo(docx).fileName(), pdf));
}

PdfFilePrinter::PdfFilePrinter(PdfConverter& converter, QString target, QObject* parent)
    : PdfPrinter(converter, parent), m_target(std::move(target)) {}

// The order is ignored because the target was fixed at construction. An order that names its own
// file does not get here: pdfReady saves it directly.
void PdfFilePrinter::sendPdf(const QString& docx, const QString& pdf, const PrintOrder& /*order*/) {
    savePdf(docx, pdf, m_target);
}

} // namespace tavlin
