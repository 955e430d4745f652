#pragma once
// The serial facility behind the link: what the protocol needs of a port, so that it runs
// against QSerialPort in the program and against a scripted port in tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tavlin {

// Any failure of the facility, carrying its text and, where the facility tells, its kind.
class PortError : public std::runtime_error {
public:
    enum class Kind {
        Other,
        NotFound,     // no such port (or no name given)
        NoPermission, // the port exists, but this user may not open it
        Busy,         // another program holds the port
        LineDropped,  // the line went away while in use (device unplugged, cable pulled)
    };
    explicit PortError(const std::string& text, Kind kind = Kind::Other)
        : std::runtime_error(text), m_kind(kind) {}
    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Asked between waits; true ends the download early (program end).
using StopCheck = std::function<bool()>;

class SerialPort {
public:
    virtual ~SerialPort() = default; // closes the port if still open, never throws
    [[nodiscard]] virtual bool isOpen() const = 0;
    virtual void discardInput() = 0;
    virtual void discardOutput() = 0;
    virtual void write(const QByteArray& bytes) = 0;
    // Up to `maxBytes`: returns once they are there or the read time-out has passed.
    virtual QByteArray read(qint64 maxBytes) = 0;
    virtual qint64 bytesWaiting() = 0;
    virtual QByteArray readAll() = 0;
    virtual void close() = 0;
    // Lets `ms` pass while the port goes on receiving. Returns false, early, once `stop` says so.
    virtual bool pause(int ms, const StopCheck& stop) = 0;
};

class PortBackend {
public:
    virtual ~PortBackend() = default;
    // Device names in the platform's order; the name is what `open` takes.
    virtual QStringList listPorts() = 0;
    virtual std::unique_ptr<SerialPort> open(const QString& name, qint32 bitsPerSecond,
                                             int readTimeoutMs) = 0;
};

// QSerialPort. Ports are made on the calling thread and need no event loop.
std::unique_ptr<PortBackend> makeQtSerialBackend();

} // namespace tavlin
