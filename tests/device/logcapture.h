#pragma once
// Collects log entries as "LEVEL: message" while alive, at the given threshold.

#include "base/log.h"

#include <QMutex>
#include <QStringList>

namespace tavlin::test {

class LogCapture {
public:
    explicit LogCapture(log::Level threshold = log::Level::Debug) : m_before(log::threshold()) {
        log::setThreshold(threshold);
        log::setSink([this](log::Level, const QString& entry) {
            const QMutexLocker lock(&m_mutex);
            m_lines << entry.section(QStringLiteral(" - "), 2);
        });
    }
    ~LogCapture() {
        log::setSink({});
        log::setThreshold(m_before);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        const QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Only the entries at or above `prefix`'s levels, e.g. {"WARNING", "ERROR"}.
    QStringList at(const QStringList& levels) const {
        QStringList out;
        for (const QString& l : lines()) {
            if (levels.contains(l.section(QLatin1Char(':'), 0, 0))) {
                out << l;
            }
        }
        return out;
    }

private:
    log::Level m_before;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace tavlin::test
