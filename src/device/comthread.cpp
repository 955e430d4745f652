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
    RunningFlag() : m_held(!g_downloadRunning.exchange(true)) {}
    ~RunningFlag() {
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
}

ComThread::ComThread(QObject* parent) : ComThread(makeQtSerialBackend, parent) {}

ComThread::ComThread(BackendFactory makeBackend, QObject* parent)
    : QThread(parent), m_makeBackend(std::move(makeBackend)) {
    registerDeviceTypes();
}

ComThread::~ComThread() {
    requestInterruption();
    wait();
}

bool ComThread::downloadRunning() {
    return g_downloadRunning;
}

bool ComThread::initCom() {
    m_link->FindComPorts();
    if (!m_link->OpenDevice(com_port())) {
        return false;
    }
    if (!m_link->ConnectDevice() || !m_link->ReadDataCommand()) {
        m_link->CloseDevice();
        return false;
    }
    return true;
}

void ComThread::ProcessData(const DumpPieces& seglist) {
    deliver(DumpParser(ddata).ProcessData(seglist));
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
    if (m_delivered) {
        return;
    }
    m_delivered = true;
    emit _signal_new_package(code, ddata);
}

void ComThread::fail(const QString& logText) {
    if (m_link) {
        m_link->CloseDevice();
    }
    if (!logText.isEmpty()) {
        TLOG_ERROR(logText);
    }
    // Nothing of a failed dump goes out, not even in a record the receiver should ignore.
    ddata = RawData{};
    ddata.msg = _("下载数据失败");
    deliver(1);
}

void ComThread::download() {
    if (!initCom()) {
        fail(fmt("Init Device {0} Failed", com_port()));
        return;
    }
    const Gathered gathered = m_link->ReadDataAll();
    m_link->CloseDevice();
    if (static_cast<int>(log::threshold()) <= static_cast<int>(log::Level::Info)) {
        TLOG_INFO(bytesLiteral(gathered.bytes));
        TLOG_INFO(fmt("Receive {0} bytes", QString::number(gathered.bytes.size())));
    }
    const DumpResult result = parseDump(gathered.bytes, gathered.sawEnd, ddata);
    if (result.code == 1) {
        fail(result.error);
        return;
    }
    if (result.code == 0) {
        ddata.gathered = gathered.bytes; // kept with the report, so it can be made again
    }
    deliver(result.code);
}

void ComThread::run() {
    m_delivered = false;
    const RunningFlag flag;
    if (!flag.held()) {
        fail(QStringLiteral("A download is already running"));
        return;
    }
    try {
        m_backend = m_makeBackend();
        m_link = std::make_unique<SerialLink>(*m_backend, [this] { return isInterruptionRequested(); });
        download();
    } catch (const DownloadInterrupted&) {
        TLOG_WARNING(QStringLiteral("Download interrupted"));
        fail({});
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    } catch (...) {
        fail(QStringLiteral("Unknown error during download"));
    }
    // The port objects belong to this thread: end them here.
    m_link.reset();
    m_backend.reset();
}

} // namespace tavlin
