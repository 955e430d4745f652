#pragma once
// The acquisition worker: one download on a thread of its own, ending in exactly one
// `_signal_new_package` (0 read, 1 failed, 2 no data) with the record.

#include "device/dump.h"
#include "device/port.h"
#include "device/rawdata.h"

#include <QThread>

#include <functional>
#include <memory>

namespace tavlin {

class SerialLink;

// Registers RawData for queued connections; call before connecting `_signal_new_package`
// across threads (the worker's constructor calls it too).
void registerDeviceTypes();

class ComThread : public QThread {
    Q_OBJECT
public:
    using BackendFactory = std::function<std::unique_ptr<PortBackend>()>;

    // Real serial ports.
    explicit ComThread(QObject* parent = nullptr);
    // Ports from `makeBackend`, called on the worker's thread when the download starts.
    explicit ComThread(BackendFactory makeBackend, QObject* parent = nullptr);
    ~ComThread() override;
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;

    // True while any worker's download runs; a second one at the same time would interleave
    // its commands with the first on the same port.
    static bool downloadRunning();

    bool initCom();
    void ProcessData(const DumpPieces& seglist);
    void GetData(std::string_view opt, std::string_view data);
    void addEMGxy(quint32 value);
    static std::optional<std::string> big_small_end_convert(std::string_view hex);

signals:
    void _signal_new_package(int code, tavlin::RawData data);

protected:
    // Program end (requestInterruption): the download stops at its next wait, the port is
    // closed and code 1 is delivered, so every started worker still delivers exactly once.
    void run() override;

private:
    void download();
    void deliver(int code);
    void fail(const QString& logText);

    BackendFactory m_makeBackend;
    std::unique_ptr<PortBackend> m_backend;
    std::unique_ptr<SerialLink> m_link;
    RawData ddata;
    bool m_delivered = false;
};

} // namespace tavlin
