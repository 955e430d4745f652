// QSerialPort without an event loop: every wait is a waitForReadyRead, which is also what
// moves received bytes into the port's buffer where bytesAvailable() sees them.

#include "device/port.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMetaEnum>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>

#include <algorithm>

namespace tavlin {
namespace {

constexpr int kWriteTimeoutMs = 2000;
constexpr int kPauseSliceMs = 20; // how often a wait looks at the stop request

class QtSerialPort final : public SerialPort {
public:
    QtSerialPort(const QString& name, qint32 bitsPerSecond, int readTimeoutMs)
        : m_name(name), m_readTimeoutMs(readTimeoutMs) {
        m_port.setPortName(name);
        if (!m_port.open(QIODevice::ReadWrite)) {
            throw PortError(describeError(), openErrorKind());
        }
        // Not every driver takes 256000 bit/s; a port at another speed would only read noise.
        if (!m_port.setBaudRate(bitsPerSecond)) {
            const std::string text = describeError();
            m_port.close();
            throw PortError(text);
        }
    }
    ~QtSerialPort() override {
        if (m_port.isOpen()) {
            m_port.close();
        }
    }
    QtSerialPort(const QtSerialPort&) = delete;
    QtSerialPort& operator=(const QtSerialPort&) = delete;

    [[nodiscard]] bool isOpen() const override { return m_port.isOpen(); }

    void discardInput() override { clear(QSerialPort::Input); }
    void discardOutput() override { clear(QSerialPort::Output); }

    void write(const QByteArray& bytes) override {
        requireOpen();
        if (m_port.write(bytes) != bytes.size()) {
            fail();
        }
        // No event loop flushes for us.
        while (m_port.bytesToWrite() > 0) {
            if (!m_port.waitForBytesWritten(kWriteTimeoutMs)) {
                fail();
            }
        }
    }

    QByteArray read(qint64 maxBytes) override {
        requireOpen();
        QDeadlineTimer deadline(m_readTimeoutMs);
        while (m_port.bytesAvailable() < maxBytes && !deadline.hasExpired()) {
            waitSlice(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
        }
        return take(maxBytes);
    }

    qint64 bytesWaiting() override {
        requireOpen();
        waitSlice(0);
        return m_port.bytesAvailable();
    }

    QByteArray readAll() override {
        requireOpen();
        waitSlice(0);
        return take(m_port.bytesAvailable());
    }

    void close() override { m_port.close(); }

    bool pause(int ms, const StopCheck& stop) override {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (stop && stop()) {
                return false;
            }
            if (m_port.isOpen()) {
                waitSlice(static_cast<int>(std::min<qint64>(deadline.remainingTime(), kPauseSliceMs)));
            } else {
                QThread::msleep(
                    static_cast<unsigned long>(std::min<qint64>(deadline.remainingTime(), kPauseSliceMs)));
            }
        }
        return !(stop && stop());
    }

private:
    // The facility's own text says little ("Unknown error" for a pty that went away), so the
    // port and the kind of error go with it.
    std::string describeError() const {
        const char* kind = QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(m_port.error());
        return QStringLiteral("Serial port %1: %2 (%3)")
            .arg(m_name, m_port.errorString(), QLatin1String(kind ? kind : "?"))
            .toStdString();
    }

    // QSerialPort reports a port another program holds and a port this user may not open
    // alike (PermissionError); the file's access rights tell them apart.
    PortError::Kind openErrorKind() const {
        switch (m_port.error()) {
        case QSerialPort::DeviceNotFoundError:
            return PortError::Kind::NotFound;
        case QSerialPort::PermissionError: {
            const QFileInfo file(m_name.startsWith(QLatin1Char('/')) ? m_name
                                                                     : QStringLiteral("/dev/") + m_name);
            if (file.exists() && !(file.isReadable() && file.isWritable())) {
                return PortError::Kind::NoPermission;
            }
            return PortError::Kind::Busy;
        }
        default:
            return PortError::Kind::Other;
        }
    }

    void requireOpen() const {
        if (!m_port.isOpen()) {
            throw PortError("Port not open");
        }
    }

    // A pty whose other end closed reports ReadError while isOpen() stays true; an unplugged
    // adapter reports ResourceError. Both mean the line is gone.
    void checkLine() {
        const auto error = m_port.error();
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError ||
            error == QSerialPort::WriteError) {
            fail(PortError::Kind::LineDropped);
        }
        if (error != QSerialPort::NoError) {
            m_port.clearError();
        }
    }

    void waitSlice(int ms) {
        m_port.waitForReadyRead(ms);
        checkLine();
    }

    QByteArray take(qint64 maxBytes) {
        QByteArray bytes = m_port.read(maxBytes);
        checkLine();
        return bytes;
    }

    void clear(QSerialPort::Directions directions) {
        if (!m_port.isOpen()) {
            return; // a dropped line was closed already: nothing left to discard
        }
        if (!m_port.clear(directions)) {
            fail();
        }
    }

    [[noreturn]] void fail(PortError::Kind kind = PortError::Kind::Other) {
        const std::string text = describeError();
        m_port.close();
        throw PortError(text, kind);
    }

    QSerialPort m_port;
    QString m_name;
    int m_readTimeoutMs;
};

class QtSerialBackend final : public PortBackend {
public:
    QStringList listPorts() override {
        QStringList names;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
            names << info.portName();
#else
            names << info.systemLocation();
#endif
        }
        return names;
    }

    std::unique_ptr<SerialPort> open(const QString& name, qint32 bitsPerSecond, int readTimeoutMs) override {
        if (name.trimmed().isEmpty()) {
            throw PortError("No port name given", PortError::Kind::NotFound);
        }
        return std::make_unique<QtSerialPort>(name, bitsPerSecond, readTimeoutMs);
    }
};

} // namespace

std::unique_ptr<PortBackend> makeQtSerialBackend() {
    return std::make_unique<QtSerialBackend>();
}

} // namespace tavlin
