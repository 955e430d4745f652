/*
 * Takes over the log for a test, either through a sink that collects entries in memory or through
 * a real file, and gives it back on destruction. The log calls the sink, which appends under the
 * mutex, and the readers hold the same mutex while they copy entries out. The narrower views are
 * cut from the text of those copies.
 */
#include "logcapture.h"

#include <QFile>

namespace tavlin::test {

LogCapture::LogCapture(std::optional<log::Level> threshold) : m_before(log::threshold()) {
    if (threshold) {
        log::setThreshold(*threshold);
    }
    log::setSink([this](log::Level level, const QString& entry) {
        const QMutexLocker lock(&m_mutex);
        m_entries.append({level, entry});
    });
}

LogCapture::~LogCapture() {
    // The sink holds this, so it is detached before the members it writes to are destroyed.
    log::setSink({});
    log::setThreshold(m_before);
}

QStringList LogCapture::entries() const {
    const QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const Entry& entry : m_entries) {
        out << entry.text;
    }
    return out;
}

QStringList LogCapture::lines() const {
    QStringList out;
    // No lock is taken here: entries() takes it, and QMutex is not recursive.
    for (const QString& entry : entries()) {
        // Drops two fields but keeps later separators: "t - s - ERROR: a - b" becomes "ERROR: a -
        // b".
        out << entry.section(QStringLiteral(" - "), 2);
    }
    return out;
}

QStringList LogCapture::at(const QStringList& levels) const {
    QStringList out;
    for (const QString& line : lines()) {
        if (levels.contains(line.section(QLatin1Char(':'), 0, 0))) {
            out << line;
        }
    }
    return out;
}

QStringList LogCapture::errors() const {
    const QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const Entry& entry : m_entries) {
        if (entry.level >= log::Level::Error) {
            out << entry.text;
        }
    }
    return out;
}

void LogCapture::clear() {
    const QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

LogFile::LogFile(QString path) : m_path(std::move(path)) {
    log::open(m_path);
    log::setThreshold(log::Level::Debug);
}

LogFile::~LogFile() {
    log::close();
    // The level ends at Warning, whatever it was before.
    log::setThreshold(log::Level::Warning);
}

QString LogFile::text() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QStringList LogFile::errorLines() const {
    QStringList out;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String(" - ERROR: "))) {
            out << line;
        }
    }
    return out;
}

QStringList linesNaming(const QStringList& lines, const QStringList& names) {
    QStringList found;
    for (int i = 0; i < lines.size(); ++i) {
        for (const QString& name : names) {
            // An empty name would match every line. The break reports a line once even when
            // several names match.
            if (!name.isEmpty() && lines[i].contains(name)) {
                found << QStringLiteral("%1: %2").arg(i + 1).arg(lines[i]);
                break;
            }
        }
    }
    return found;
}

QStringList linesNaming(const QString& logText, const QStringList& names) {
    return linesNaming(logText.split(QLatin1Char('\n')), names);
}

} // namespace tavlin::test
