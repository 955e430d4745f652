#pragma once
// A scripted device behind fake ports on a virtual clock: waits only move the clock, so the
// protocol's seconds of polling run in microseconds and every timing is exact.

#include "device/port.h"

#include <QList>
#include <QMap>

#include <functional>
#include <memory>

namespace tavlin::test {

struct Chunk {
    qint64 delayMs; // after the command that triggers it
    QByteArray bytes;
};

// One port and the device (or nothing) behind it.
struct FakeLine {
    QString name;
    bool listed = true;
    QString openError; // open throws this text
    PortError::Kind openErrorKind = PortError::Kind::Other;
    bool opensClosed = false;               // open succeeds but the port reports itself closed
    QMap<QByteArray, QList<Chunk>> replies; // command written -> what the device sends back
    qint64 dropAtMs = -1;                   // from this virtual time on the line is gone
    bool failDiscard = false;               // discarding throws (unplugged adapter)

    // Observed.
    QByteArrayList written;
    int opens = 0;
    int closes = 0;
    bool isOpen = false;
};

struct FakeState {
    QList<std::shared_ptr<FakeLine>> lines;
    QString listError; // listing the ports throws this text
    qint64 nowMs = 0;
    std::function<void(qint64 nowMs)> onPause; // e.g. to request an interruption at some time

    std::shared_ptr<FakeLine> add(const QString& name) {
        auto line = std::make_shared<FakeLine>();
        line->name = name;
        lines << line;
        return line;
    }
};

class FakePort final : public SerialPort {
public:
    FakePort(std::shared_ptr<FakeState> state, std::shared_ptr<FakeLine> line)
        : m_state(std::move(state)), m_line(std::move(line)) {
        ++m_line->opens;
        m_line->isOpen = !m_line->opensClosed;
    }
    ~FakePort() override { close(); }
    FakePort(const FakePort&) = delete;
    FakePort& operator=(const FakePort&) = delete;

    [[nodiscard]] bool isOpen() const override { return m_line->isOpen; }
    void discardInput() override {
        if (!m_line->isOpen) {
            return;
        }
        check();
        if (m_line->failDiscard) {
            throw PortError("Input/output error");
        }
        arrive();
        m_buffer.clear();
    }
    void discardOutput() override {
        if (!m_line->isOpen) {
            return;
        }
        check();
        if (m_line->failDiscard) {
            throw PortError("Input/output error");
        }
    }
    void write(const QByteArray& bytes) override {
        check();
        m_line->written << bytes;
        for (const Chunk& c : m_line->replies.value(bytes)) {
            m_pending << Chunk{m_state->nowMs + c.delayMs, c.bytes};
        }
    }
    QByteArray read(qint64 maxBytes) override {
        check();
        arrive();
        // The 10 ms read time-out, in 1 ms steps.
        for (int i = 0; i < 10 && m_buffer.size() < maxBytes; ++i) {
            ++m_state->nowMs;
            check();
            arrive();
        }
        const QByteArray out = m_buffer.left(static_cast<int>(maxBytes));
        m_buffer.remove(0, out.size());
        return out;
    }
    qint64 bytesWaiting() override {
        check();
        arrive();
        return m_buffer.size();
    }
    QByteArray readAll() override {
        check();
        arrive();
        return std::exchange(m_buffer, {});
    }
    void close() override {
        if (m_line->isOpen) {
            m_line->isOpen = false;
            ++m_line->closes;
        }
    }
    bool pause(int ms, const StopCheck& stop) override {
        if (stop && stop()) {
            return false;
        }
        m_state->nowMs += ms;
        if (m_state->onPause) {
            m_state->onPause(m_state->nowMs);
        }
        return !(stop && stop());
    }

private:
    // Like QSerialPort here: a dropped line fails the call and leaves the port closed.
    void check() {
        if (m_line->dropAtMs >= 0 && m_state->nowMs >= m_line->dropAtMs) {
            close();
            throw PortError("Input/output error", PortError::Kind::LineDropped);
        }
    }
    void arrive() {
        while (!m_pending.isEmpty() && m_pending.first().delayMs <= m_state->nowMs) {
            m_buffer += m_pending.takeFirst().bytes;
        }
    }

    std::shared_ptr<FakeState> m_state;
    std::shared_ptr<FakeLine> m_line;
    QList<Chunk> m_pending; // delayMs holds the arrival time here
    QByteArray m_buffer;
};

class FakeBackend final : public PortBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeState> state) : m_state(std::move(state)) {}

    QStringList listPorts() override {
        if (!m_state->listError.isEmpty()) {
            throw PortError(m_state->listError.toStdString());
        }
        QStringList names;
        for (const auto& line : m_state->lines) {
            if (line->listed) {
                names << line->name;
            }
        }
        return names;
    }
    std::unique_ptr<SerialPort> open(const QString& name, qint32 bitsPerSecond, int readTimeoutMs) override {
        m_lastSpeed = bitsPerSecond;
        m_lastTimeout = readTimeoutMs;
        for (const auto& line : m_state->lines) {
            if (line->name == name) {
                if (!line->openError.isEmpty()) {
                    throw PortError(line->openError.toStdString(), line->openErrorKind);
                }
                return std::make_unique<FakePort>(m_state, line);
            }
        }
        throw PortError("No such file or directory", PortError::Kind::NotFound);
    }
    qint32 m_lastSpeed = 0;
    int m_lastTimeout = 0;

private:
    std::shared_ptr<FakeState> m_state;
};

// What a well-behaved device answers.
inline QMap<QByteArray, QList<Chunk>> deviceReplies(const QByteArray& dump) {
    return {{"LINK\r\n", {{5, "OK\r\n"}}}, {"GETR\r\n", {{5, "OK\r\n"}, {150, dump}}}};
}

} // namespace tavlin::test
