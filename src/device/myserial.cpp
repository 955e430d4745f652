#include "device/myserial.h"

#include "base/log.h"
#include "base/text.h"
#include "config/config.h"

#include <algorithm>

namespace tavlin {
namespace {

const QByteArray kLink = QByteArrayLiteral("LINK\r\n");
const QByteArray kGetr = QByteArrayLiteral("GETR\r\n");
const QByteArray kOk = QByteArrayLiteral("OK\r\n");
const QByteArray kErr = QByteArrayLiteral("ERR\r\n");
const QByteArray kEnd = QByteArrayLiteral("END");

// Replies are text; bytes that are not UTF-8 are a fault of the line, not an unknown reply.
void requireUtf8(const QByteArray& bytes) {
    if (!isValidUtf8(bytes)) {
        throw PortError(fmt("Reply is not valid UTF-8: {0}", bytesLiteral(bytes)).toStdString());
    }
}

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// What a failed open means for the operator. A missing port while the probe was refused a
// port points at the permission: the device may well be that port.
DownloadFailure openFailure(PortError::Kind kind, bool probeRefused) {
    switch (kind) {
    case PortError::Kind::NoPermission:
        return DownloadFailure::NoPermission;
    case PortError::Kind::Busy:
        return DownloadFailure::PortBusy;
    default:
        return probeRefused ? DownloadFailure::NoPermission : DownloadFailure::NoDevice;
    }
}

} // namespace

SerialLink::SerialLink(PortBackend& backend, StopCheck stop, std::FILE* console)
    : m_backend(backend), m_stop(std::move(stop)), m_console(console) {}

SerialLink::~SerialLink() {
    if (serial_com) {
        CloseDevice();
    }
}

void SerialLink::wait(SerialPort& port, int ms) {
    if (!port.pause(ms, m_stop)) {
        throw DownloadInterrupted();
    }
}

void SerialLink::sendCommand(const QByteArray& command) {
    if (!serial_com) {
        throw PortError("Port not open");
    }
    serial_com->discardInput();
    serial_com->discardOutput();
    serial_com->write(command);
}

bool SerialLink::failWith(DownloadFailure failure) {
    m_failure = failure;
    return false;
}

void SerialLink::console(const QString& line) const {
    if (m_console) {
        std::fprintf(m_console, "%s\n", line.toLocal8Bit().constData());
        std::fflush(m_console);
    }
}

void SerialLink::FindComPorts() {
    const QStringList ports = m_backend.listPorts();
    if (ports.isEmpty()) {
        return;
    }
    for (const QString& name : ports) {
        console(name);
        try {
            // The probe's own handle: released on every path when it goes out of scope.
            const std::unique_ptr<SerialPort> port = m_backend.open(name, BPS, kReadTimeoutMs);
            if (!port || !port->isOpen()) {
                continue;
            }
            port->discardInput();
            port->discardOutput();
            console(QStringLiteral("Open"));
            port->write(kLink);
            wait(*port, kReplyWaitMs);
            const QByteArray reply = port->read(kOk.size());
            requireUtf8(reply);
            port->close();
            if (reply == kOk) {
                set_com_port(name);
                console(name);
                TLOG_INFO(fmt("use {0}", name));
                return;
            }
        } catch (const PortError& e) {
            m_probeRefused = m_probeRefused || e.kind() == PortError::Kind::NoPermission;
            TLOG_ERROR(errorText(e));
        }
    }
    console(QStringLiteral("COM End"));
}

bool SerialLink::OpenDevice(const QString& port) {
    try {
        serial_com = m_backend.open(port, BPS, kReadTimeoutMs);
        if (!serial_com || !serial_com->isOpen()) {
            serial_com.reset();
            TLOG_WARNING(fmt("Open {0} failed!", port));
            return failWith(openFailure(PortError::Kind::Other, m_probeRefused));
        }
        serial_com->discardInput();
        serial_com->discardOutput();
        serial_com->readAll();
        TLOG_INFO(fmt("Open {0} successful", port));
        return true;
    } catch (const PortError& e) {
        // A port that opened and then failed is released, or it stays locked.
        serial_com.reset();
        TLOG_ERROR(errorText(e));
        return failWith(openFailure(e.kind(), m_probeRefused));
    }
}

bool SerialLink::ConnectDevice() {
    try {
        sendCommand(kLink);
        for (int poll = 0; poll < kConnectPolls; ++poll) {
            wait(*serial_com, kReplyWaitMs);
            // Each poll is judged by itself: a reply split over two polls matches nothing.
            const QByteArray bytes = serial_com->readAll();
            TLOG_DEBUG(fmt("connect recv {0}", bytesLiteral(bytes)));
            requireUtf8(bytes);
            if (bytes == kOk) {
                TLOG_INFO(QStringLiteral("Connect successful"));
                return true;
            }
            if (bytes == kErr) {
                TLOG_WARNING(QStringLiteral("Connect return ERR"));
                return failWith(DownloadFailure::Refused);
            }
        }
    } catch (const PortError& e) {
        TLOG_ERROR(errorText(e));
    }
    TLOG_WARNING(QStringLiteral("Connect failed"));
    return failWith(DownloadFailure::NoAnswer);
}

bool SerialLink::ReadDataCommand() {
    DownloadFailure failure = DownloadFailure::NoAnswer;
    try {
        sendCommand(kGetr);
        wait(*serial_com, kReplyWaitMs);
        // Only the reply: the dump behind it stays waiting for the gathering.
        const QByteArray reply = serial_com->read(kOk.size());
        TLOG_DEBUG(fmt("readcmd recv {0}", bytesLiteral(reply)));
        requireUtf8(reply);
        if (reply == kOk) {
            TLOG_INFO(QStringLiteral("readcmd successful"));
            return true;
        }
        if (!reply.isEmpty() && kErr.startsWith(reply)) {
            failure = DownloadFailure::Refused;
        }
    } catch (const PortError& e) {
        TLOG_ERROR(errorText(e));
    }
    TLOG_WARNING(QStringLiteral("readcmd failed"));
    return failWith(failure);
}

Gathered SerialLink::ReadDataAll() {
    if (!serial_com) {
        throw PortError("Port not open");
    }
    Gathered gathered;
    for (int poll = 0; poll < kGatherPolls; ++poll) {
        wait(*serial_com, kReplyWaitMs);
        const qint64 waiting = serial_com->bytesWaiting();
        if (waiting <= 0) {
            continue;
        }
        // "END" may straddle two polls: look back two bytes.
        const auto from = std::max<qsizetype>(0, gathered.bytes.size() - (kEnd.size() - 1));
        gathered.bytes += serial_com->read(waiting);
        if (m_progress) {
            m_progress(gathered.bytes.size(), (poll + 1) * kReplyWaitMs);
        }
        if (gathered.bytes.indexOf(kEnd, from) >= 0) {
            gathered.sawEnd = true;
            return gathered;
        }
    }
    return gathered;
}

void SerialLink::CloseDevice() {
    if (!serial_com) {
        return;
    }
    // Discarding fails on an unplugged device; the port is closed and forgotten all the same,
    // so that the next download can open it again.
    try {
        serial_com->discardInput();
        serial_com->discardOutput();
    } catch (const PortError& e) {
        TLOG_ERROR(errorText(e));
    }
    TLOG_INFO(QStringLiteral("Close device"));
    try {
        serial_com->close();
    } catch (const PortError& e) {
        TLOG_ERROR(errorText(e));
    }
    serial_com.reset();
}

} // namespace tavlin
