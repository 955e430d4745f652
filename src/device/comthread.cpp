/*
 * Runs one download from the device on a worker thread. run takes a process-wide flag, builds the
 * port objects and calls download, which probes, connects, requests, receives and parses. The
 * outcome leaves through deliver as a code with ddata: 1 for a failure, 2 for no data, 0 for a
 * dump that is kept. Failures go through fail, which empties ddata first. report records the stage
 * as it signals progress, and run uses that stage to classify an exception.
 */
#include "device/comthread.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config.h"
#include "device/myserial.h"

#include <atomic>

namespace tavlin {
namespace {

std::atomic<bool> g_downloadRunning{false};

// Holds the one-download-at-a-time flag for the length of a run.
class RunningFlag {
public:
    // exchange sets the flag and reports its old value in one step, so two threads starting
    // together cannot both hold it.
    RunningFlag() : m_held(!g_downloadRunning.exchange(true)) {}
    ~RunningFlag() {
        // A refused run must leave the flag alone, or it would clear it under the download still
        // going on.
        if (m_held) {
            g_downloadRunning = false;
        }
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;
    [[nodiscard]] bool held() const { return m_held; }

private:
    bool m_held;
};

} // namespace

void registerDeviceTypes() {
    qRegisterMetaType<tavlin::RawData>("tavlin::RawData");
    qRegisterMetaType<tavlin::DownloadProgress>("tavlin::DownloadProgress");
}

ComThread::ComThread(QObject* parent) : ComThread(makeQtSerialBackend, parent) {}

ComThread::ComThread(BackendFactory makeBackend, QObject* parent)
    : QThread(parent), m_makeBackend(std::move(makeBackend)) {
    // Queued signals between threads need these types registered, so it is done before the thread
    // can start.
    registerDeviceTypes();
}

ComThread::~ComThread() {
    // The link polls this request through the callback given to it in run. wait then blocks until
    // run has returned, because a QThread must not be destroyed while it is running.
    requestInterruption();
    wait();
}

bool ComThread::downloadRunning() {
    return g_downloadRunning;
}

bool ComThread::initCom() {
    report(DownloadProgress::Stage::Probing);
    m_link->FindComPorts();
    report(DownloadProgress::Stage::Connecting);
    // com_port is read only after the probe, which may have replaced it with the port that
    // answered.
    if (!m_link->OpenDevice(com_port())) {
        return false;
    }
    if (!m_link->ConnectDevice()) {
        m_link->CloseDevice();
        return false;
    }
    report(DownloadProgress::Stage::Requesting);
    if (!m_link->ReadDataCommand()) {
        m_link->CloseDevice();
        return false;
    }
    return true;
}

void ComThread::ProcessData(const DumpPieces& seglist) {
    const int code = DumpParser(ddata).ProcessData(seglist);
    ddata.failure = code == 2 ? DownloadFailure::NoData : DownloadFailure::None;
    deliver(code);
}

void ComThread::GetData(std::string_view opt, std::string_view data) {
    DumpParser(ddata).GetData(opt, data);
}

void ComThread::addEMGxy(quint32 value) {
    DumpParser(ddata).addEMGxy(value);
}

std::optional<std::string> ComThread::big_small_end_convert(std::string_view hex) {
    return tavlin::big_small_end_convert(hex);
}

void ComThread::deliver(int code) {
    // The first outcome of a run wins: an exception after delivery still reaches fail, but sends
    // no second package.
    if (m_delivered) {
        return;
    }
    m_delivered = true;
    emit _signal_new_package(code, ddata);
}

void ComThread::report(DownloadProgress::Stage stage, qint64 bytes, int elapsedMs) {
    m_stage = stage;
    DownloadProgress p;
    p.stage = stage;
    p.receivedBytes = bytes;
    p.elapsedMs = elapsedMs;
    p.limitMs = SerialLink::kGatherPolls * SerialLink::kReplyWaitMs;
    // Ten bits a byte on the line: start, eight data bits, stop.
    p.wireMs = static_cast<int>(bytes * 10 * 1000 / SerialLink::BPS);
    // In wireMs above, `bytes` is 64 bits wide and stands first, so the product is formed in 64
    // bits and narrowed only after the division.
    emit _signal_progress(p);
}

void ComThread::fail(const QString& logText, DownloadFailure why) {
    // Null when the run was refused or the backend could not be made.
    if (m_link) {
        m_link->CloseDevice();
    }
    if (!logText.isEmpty()) {
        TLOG_ERROR(logText);
    }
    // Nothing of a failed dump goes out, not even in a record the receiver should ignore.
    ddata = RawData{};
    ddata.msg = _("下载数据失败");
    ddata.failure = why;
    deliver(1);
}

void ComThread::download() {
    if (!initCom()) {
        // Read before fail closes the link. A reason given by the link wins; None becomes
        // NoDevice.
        const DownloadFailure why = m_link->failure();
        fail(fmt("Init Device {0} Failed", com_port()),
             why == DownloadFailure::None ? DownloadFailure::NoDevice : why);
        return;
    }
    report(DownloadProgress::Stage::Receiving);
    m_link->setGatherProgress([this](qint64 bytes, int elapsedMs) {
        report(DownloadProgress::Stage::Receiving, bytes, elapsedMs);
    });
    const Gathered gathered = m_link->ReadDataAll();
    // All bytes are in hand, so the port is free again before the parsing starts.
    m_link->CloseDevice();
    report(DownloadProgress::Stage::Parsing, gathered.bytes.size());
    // Spares building the text of the whole dump when the log would drop it.
    if (static_cast<int>(log::threshold()) <= static_cast<int>(log::Level::Info)) {
        TLOG_INFO(bytesLiteral(gathered.bytes));
        TLOG_INFO(fmt("Receive {0} bytes", QString::number(gathered.bytes.size())));
    }
    const DumpResult result = parseDump(gathered.bytes, gathered.sawEnd, ddata);
    if (result.code == 1) {
        fail(result.error, DownloadFailure::BrokeOff);
        return;
    }
    ddata.failure = result.code == 2 ? DownloadFailure::NoData : DownloadFailure::None;
    if (result.code == 0) {
        ddata.gathered = gathered.bytes; // kept with the report, so it can be made again
    }
    deliver(result.code);
}

void ComThread::run() {
    m_delivered = false;
    // Reset for a repeated start: otherwise an error while making the backend would be judged by
    // the stage the last run reached.
    m_stage = DownloadProgress::Stage::Probing;
    const RunningFlag flag;
    if (!flag.held()) {
        fail(QStringLiteral("A download is already running"), DownloadFailure::PortBusy);
        return;
    }
    // An error once the dump is coming in means the data broke off; before, no device was reached.
    const auto failureHere = [this] {
        // Relies on the order of the Stage values: Parsing must stay after Receiving, and the
        // stages of initCom before it.
        return m_stage >= DownloadProgress::Stage::Receiving ? DownloadFailure::BrokeOff
                                                             : DownloadFailure::NoDevice;
    };
    try {
        m_backend = m_makeBackend();
        m_link = std::make_unique<SerialLink>(*m_backend, [this] { return isInterruptionRequested(); });
        download();
    } catch (const DownloadInterrupted&) {
        TLOG_WARNING(QStringLiteral("Download interrupted"));
        fail({}, DownloadFailure::Interrupted);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()), failureHere());
    } catch (...) {
        fail(QStringLiteral("Unknown error during download"), failureHere());
    }
    // The port objects belong to this thread: end them here.
    m_link.reset();
    // Goes after m_link, which was built on *m_backend. `flag` is released later still, when run
    // returns, so no other download starts while these objects exist.
    m_backend.reset();
}

} // namespace tavlin
