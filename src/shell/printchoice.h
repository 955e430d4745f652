#pragma once
// The operator's choices around printing: which printers there are, the print dialog (printer,
// copies, pages, or a PDF file) and, without any printer, where to save the PDF. Tests hand in
// a chooser of their own, so that no dialog waits for a hand.

#include "shell/printer.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace tavlin {

class PrintChooser {
public:
    PrintChooser() = default;
    virtual ~PrintChooser() = default;
    PrintChooser(const PrintChooser&) = delete;
    PrintChooser& operator=(const PrintChooser&) = delete;

    // The printers CUPS offers now; empty when there is none (or no CUPS).
    [[nodiscard]] virtual QStringList printers() const;
    // Qt's print dialog over `parent` for `documentName` of `pageCount` pages (0: unknown).
    // Nothing when the operator cancels.
    virtual std::optional<PrintOrder> choosePrint(QWidget* parent, const QString& documentName,
                                                  int pageCount);
    // A save dialog for the PDF, starting at `suggested`; empty when the operator cancels.
    virtual QString chooseFile(QWidget* parent, const QString& suggested);
};

// Pages of the PDF at `pdf`; 0 when it cannot be read.
int pdfPageCount(const QString& pdf);

} // namespace tavlin
