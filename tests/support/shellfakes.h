#pragma once
// Stand-ins the shell tests hand the window instead of a device and a document view.

#include "device/comthread.h"
#include "devicefakes.h"
#include "shell/documentview.h"

#include <QStringList>

#include <memory>
#include <utility>

namespace tavlin::test {

// Delivers one record as soon as it runs: the download itself is the device tests' business.
class DeliveringWorker final : public ComThread {
public:
    DeliveringWorker(RawData data, QObject* parent)
        : ComThread([] { return std::make_unique<NoPorts>(); }, parent), m_data(std::move(data)) {}
    ~DeliveringWorker() override { wait(); }
    DeliveringWorker(const DeliveringWorker&) = delete;
    DeliveringWorker& operator=(const DeliveringWorker&) = delete;

protected:
    void run() override { emit _signal_new_package(0, m_data); }

private:
    RawData m_data;
};

// Remembers every document the page asked it to show.
class RecordingView final : public DocumentView {
public:
    using DocumentView::DocumentView;
    void clearDocument() override {}
    void openDocument(const QString& path) override { opened << path; }
    [[nodiscard]] QString documentPath() const override { return opened.value(opened.size() - 1); }
    QStringList opened;
};

} // namespace tavlin::test
