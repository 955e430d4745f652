#pragma once
// The log as a test sees it: the entries handed to the sink, or the daily file itself.

#include "base/log.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlin::test {

// Collects the log's entries while alive; with a threshold, the log takes that level meanwhile.
class LogCapture {
public:
    explicit LogCapture(std::optional<log::Level> threshold = std::nullopt);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Whole entries, time stamp and source included.
    [[nodiscard]] QStringList entries() const;
    // Entries as "LEVEL: message".
    [[nodiscard]] QStringList lines() const;
    // The lines of the given levels, e.g. {"WARNING", "ERROR"}.
    [[nodiscard]] QStringList at(const QStringList& levels) const;
    // Whole entries at ERROR and above.
    [[nodiscard]] QStringList errors() const;
    void clear();

private:
    struct Entry {
        log::Level level;
        QString text;
    };
    log::Level m_before;
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
};

// The lines of a log that hold any of `names` (a patient's name must never reach the log), each
// line with its number: empty when the log names none of them.
QStringList linesNaming(const QString& logText, const QStringList& names);
QStringList linesNaming(const QStringList& lines, const QStringList& names);

// Routes the log (every level, DEBUG included) into the file `path` while alive.
class LogFile {
public:
    explicit LogFile(QString path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    [[nodiscard]] QString text() const;
    [[nodiscard]] QStringList errorLines() const;

private:
    QString m_path;
};

} // namespace tavlin::test
