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

// Where a running download is, for a progress display. Sent from the worker's thread at each
// step and, while the dump comes in, at most every 100 ms (each poll that brought bytes).
struct DownloadProgress {
    enum class Stage {
        Probing,    // looking for the device on the listed ports
        Connecting, // opening the port and the handshake (up to about 3 s)
        Requesting, // the read command
        Receiving,  // the dump comes in
        Parsing,    // the port is closed; the dump is being read
    };
    Stage stage = Stage::Probing;
    qint64 receivedBytes = 0;
    qint64 expectedBytes = -1; // -1: unknown, the device does not announce the dump's length
    int elapsedMs = 0;         // since receiving began
    int limitMs = 0;           // receiving gives up by then when the dump never ends
    int wireMs = 0;            // what the bytes received take on the line at 256000 bit/s
};

// Registers RawData and DownloadProgress for queued connections; call before connecting the
// worker's signals across threads (the worker's constructor calls it too).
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
    // Exactly once per download; with codes 1 and 2 `data.failure` says why.
    void _signal_new_package(int code, tavlin::RawData data);
    // Before the result, as the download goes on (see DownloadProgress).
    void _signal_progress(tavlin::DownloadProgress progress);

protected:
    // Program end (requestInterruption): the download stops at its next wait, the port is
    // closed and code 1 is delivered, so every started worker still delivers exactly once.
    void run() override;

private:
    void download();
    void deliver(int code);
    void fail(const QString& logText, DownloadFailure why);
    void report(DownloadProgress::Stage stage, qint64 bytes = 0, int elapsedMs = 0);

    BackendFactory m_makeBackend;
    std::unique_ptr<PortBackend> m_backend;
    std::unique_ptr<SerialLink> m_link;
    RawData ddata;
    bool m_delivered = false;
    DownloadProgress::Stage m_stage = DownloadProgress::Stage::Probing;
};

} // namespace tavlin

Q_DECLARE_METATYPE(tavlin::DownloadProgress)
