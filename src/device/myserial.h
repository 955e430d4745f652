#pragma once
// The link to the device: probe, open, handshake, read command, gathering the dump, close.
// One instance serves one download on the worker's thread and owns the one open port.

#include "device/port.h"
#include "device/rawdata.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

namespace tavlin {

// The program is ending: the download stops at its next wait.
class DownloadInterrupted : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "Download interrupted"; }
};

// The bytes of one gathering, and whether "END" was among them (a cut-off dump has none).
struct Gathered {
    QByteArray bytes;
    bool sawEnd = false;
};

class SerialLink {
public:
    static constexpr qint32 BPS = 256000;
    static constexpr int kReadTimeoutMs = 10;
    static constexpr int kReplyWaitMs = 100;
    static constexpr int kConnectPolls = 30;
    static constexpr int kGatherPolls = 60;

    // Called while the dump comes in, at most once a poll and only when bytes arrived: the
    // bytes so far and the time since the gathering began, by the link's own waits.
    using GatherProgress = std::function<void(qint64 bytes, int elapsedMs)>;

    // `stop` is asked at every wait; `console` gets the probe's diagnostic lines (may be null).
    explicit SerialLink(PortBackend& backend, StopCheck stop = {}, std::FILE* console = stdout);
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Sends "LINK\r\n" to every listed port; the first that answers "OK\r\n" becomes the
    // configured port (in memory). Throws PortError when the ports cannot be listed.
    void FindComPorts();
    bool OpenDevice(const QString& port);
    bool ConnectDevice();
    bool ReadDataCommand();
    // Throws PortError (line dropped) and DownloadInterrupted.
    Gathered ReadDataAll();
    void CloseDevice();

    [[nodiscard]] bool isOpen() const { return serial_com != nullptr; }
    // Why the last of OpenDevice, ConnectDevice and ReadDataCommand returned false.
    [[nodiscard]] DownloadFailure failure() const { return m_failure; }
    void setGatherProgress(GatherProgress progress) { m_progress = std::move(progress); }

private:
    void wait(SerialPort& port, int ms);
    void console(const QString& line) const;
    // Clears both directions of the open port and writes `command`.
    void sendCommand(const QByteArray& command);
    bool failWith(DownloadFailure failure);

    PortBackend& m_backend;
    StopCheck m_stop;
    std::FILE* m_console;
    std::unique_ptr<SerialPort> serial_com;
    DownloadFailure m_failure = DownloadFailure::None;
    bool m_probeRefused = false; // the probe met a port this user may not open
    GatherProgress m_progress;
};

} // namespace tavlin
