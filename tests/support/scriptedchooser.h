#pragma once
// A print chooser that answers as the test says, in place of the print and save dialogs; it
// remembers what it was asked.

#include "shell/printchoice.h"

#include <QStringList>

#include <optional>

namespace tavlin::test {

class ScriptedChooser final : public PrintChooser {
public:
    QStringList printerNames;        // what CUPS "offers"
    std::optional<PrintOrder> order; // the print dialog's answer; nothing: cancelled
    QString file;                    // the save dialog's answer; empty: cancelled
    QStringList asked;               // "print <document> <pages>" and "file <suggested>", in order

    [[nodiscard]] QStringList printers() const override { return printerNames; }
    std::optional<PrintOrder> choosePrint(QWidget* /*parent*/, const QString& documentName,
                                          int pageCount) override {
        asked << QStringLiteral("print %1 %2").arg(documentName).arg(pageCount);
        return order;
    }
    QString chooseFile(QWidget* /*parent*/, const QString& suggested) override {
        asked << QStringLiteral("file ") + suggested;
        return file;
    }
};

} // namespace tavlin::test
