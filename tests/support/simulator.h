#pragma once
// Runs the device simulator (device-sim from the program directory) for a test: starts it
// with the given options, hands over the pseudo-terminal path it prints, stops it at the end.

#include <QProcess>
#include <QStringList>

#include <QDeadlineTimer>

#include <algorithm>

namespace tavlin::test {

class DeviceSimulator {
public:
#ifdef TAVLIN_APP_DIR
    DeviceSimulator() : DeviceSimulator(QStringLiteral(TAVLIN_APP_DIR "/device-sim")) {}
#endif
    explicit DeviceSimulator(QString program) : m_program(std::move(program)) {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~DeviceSimulator() {
        stop();
    }
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    // Starts the simulator; the terminal path, or empty when it did not come up.
    QString start(const QStringList& options = {}, int timeoutMs = 10000) {
        stop();
        m_process.start(m_program, options);
        if (!m_process.waitForStarted(timeoutMs)) {
            return {};
        }
        return nextPath(timeoutMs);
    }

    // The next path the simulator prints (after it dropped the line and came back).
    QString nextPath(int timeoutMs = 10000) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
                return {};
            }
            m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        }
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    QString errors() {
        return QString::fromLocal8Bit(m_process.readAllStandardError());
    }

private:
    QString m_program;
    QProcess m_process;
};

} // namespace tavlin::test
