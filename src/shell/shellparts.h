#pragma once
// The outside parts the main window's pages work with. Left empty, each is the real one;
// tests and tools hand in stand-ins.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWidget;

namespace tavlin {

class Clock;
class ComThread;
class DocumentPrinter;
class DocumentView;
class PdfConverter;
class PrintChooser;

struct ShellParts {
    // Time of ids, report numbers, stamps and default dates; nullptr: the system clock.
    Clock* clock = nullptr;
    // Makes a download worker with `parent`; empty: a worker on the real serial ports.
    std::function<ComThread*(QObject* parent)> makeDownloadWorker;
    // The office program that turns report documents into PDFs; nothing: LibreOffice as found.
    std::optional<QString> officeProgram;
    // The view of the preview page; empty: PDF pages drawn by poppler.
    std::function<DocumentView*(PdfConverter& converter, QWidget* parent)> makeDocumentView;
    // Where printed documents go; empty: CUPS's default printer.
    std::function<DocumentPrinter*(PdfConverter& converter)> makePrinter;
    // The print dialog and the save dialog of printing; null: Qt's dialogs over CUPS.
    std::shared_ptr<PrintChooser> printChooser;
};

} // namespace tavlin
