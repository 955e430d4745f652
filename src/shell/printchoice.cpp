/*
 * Asks the operator where a report should go and turns the answers into a PrintOrder; nothing is
 * printed here. pdfPageCount supplies a page count of the kind choosePrint uses to limit the page
 * range.
 */
#include "shell/printchoice.h"

#include "base/i18n.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "shell/popplerqt.h"

#include <memory>

namespace tavlin {

QStringList PrintChooser::printers() const {
    return QPrinterInfo::availablePrinterNames();
}

std::optional<PrintOrder> PrintChooser::choosePrint(QWidget* parent, const QString& documentName,
                                                    int pageCount) {
    // This QPrinter only carries settings: the dialog writes the operator's choices into it and
    // they are read back below.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentName);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(_("打印报告"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange);
    // An unknown count of 0 still needs an upper limit for the range fields, hence 999.
    dialog.setMinMax(1, pageCount > 0 ? pageCount : 999);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    PrintOrder order;
    // For a PDF file only the path is filled in; printer, copies and pages keep their defaults.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        order.file = printer.outputFileName();
        return order;
    }
    order.printer = printer.printerName();
    order.copies = std::max(1, printer.copyCount());
    // Without a chosen range both page fields keep their defaults, and lpArguments adds a page
    // option only for a first page above 0.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        order.firstPage = printer.fromPage();
        order.lastPage = printer.toPage();
    }
    return order;
}

QString PrintChooser::chooseFile(QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, _("把报告保存为PDF文件"), suggested, _("PDF 文件 (*.pdf)"));
}

int pdfPageCount(const QString& pdf) {
    const std::unique_ptr<Poppler::Document> document(Poppler::Document::load(pdf));
    // A password-locked document counts as unreadable too, and the resulting 0 means "unknown" to
    // choosePrint.
    return document && !document->isLocked() ? document->numPages() : 0;
}

} // namespace tavlin
