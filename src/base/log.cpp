/*
 * Formats log entries and hands each one that passes the threshold to an open file and to an
 * optional sink. Direct calls and Qt's messages meet in write(), the latter through qtMessage().
 * File and sink share one mutex, while the threshold is atomic and read without it. Until open()
 * succeeds, and again after close(), entries reach only the sink, if one is set.
 */
#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstring>
#include <memory>

namespace tavlin::log {
namespace {

struct State {
    QMutex mutex;
    std::unique_ptr<QFile> file;
    Sink sink;
};

// Built on first use, so logging from another file's static initializer finds a constructed mutex.
State& state() {
    static State s;
    return s;
}

std::atomic<int> g_threshold{static_cast<int>(Level::Warning)};

// The later of the two separators wins, so a path mixing both, such as "C:\src/base\log.cpp",
// still gives "log.cpp". A path without separators comes back whole, and null gives "".
const char* baseName(const char* path) {
    if (path == nullptr) {
        return "";
    }
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    return last != nullptr ? last + 1 : path;
}

Level levelOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return Level::Debug;
    case QtInfoMsg:
        return Level::Info;
    case QtWarningMsg:
        return Level::Warning;
    case QtCriticalMsg:
        return Level::Error;
    case QtFatalMsg:
        break;
    }
    return Level::Critical;
}

QtMessageHandler g_previousHandler = nullptr;
// Set while this thread's qtMessage() is inside write(). A nested message would otherwise try to
// lock the mutex this thread already holds. Being per thread, it does not suppress messages from
// other threads.
thread_local bool t_inQtMessage = false;

void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A message raised while one is written (by the file, say) goes only to the previous handler.
    if (!t_inQtMessage) {
        t_inQtMessage = true;
        // Release builds of Qt name no source: the category stands in for it.
        const char* source = context.file != nullptr       ? context.file
                             : context.category != nullptr ? context.category
                                                           : "qt";
        write(levelOf(type), source, context.line, message);
        t_inQtMessage = false;
    }
    // Forwarding does not depend on the threshold: a debug message dropped by write() still
    // reaches the earlier handler.
    if (g_previousHandler != nullptr) {
        g_previousHandler(type, context, message);
    }
}

} // namespace

QString levelName(Level level) {
    switch (level) {
    case Level::Debug:
        return QStringLiteral("DEBUG");
    case Level::Info:
        return QStringLiteral("INFO");
    case Level::Warning:
        return QStringLiteral("WARNING");
    case Level::Error:
        return QStringLiteral("ERROR");
    case Level::Critical:
        return QStringLiteral("CRITICAL");
    }
    // Reached only by a value cast from outside the enum: 35 gives "LEVEL35".
    return QStringLiteral("LEVEL%1").arg(static_cast<int>(level));
}

// Each single arg() fills the lowest placeholder left, so the order of calls matters. Milliseconds
// are padded to three digits (7 becomes "007"). Level and message go in by one call, so a "%1"
// inside the message is not taken for a placeholder.
QString formatEntry(const QDateTime& time, const char* sourceFile, int line, Level level,
                    const QString& message) {
    return QStringLiteral("%1,%2 - %3[line:%4] - %5: %6")
        .arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(time.time().msec(), 3, 10, QLatin1Char('0'))
        .arg(QString::fromUtf8(baseName(sourceFile)))
        .arg(line)
        .arg(levelName(level), message);
}

QString dailyFileName(const QDate& day) {
    return QStringLiteral("./log/%1.txt").arg(day.toString(QStringLiteral("yyyyMMdd")));
}

// The new file is opened before the lock is taken and the old one replaced, so a failed open
// leaves the current log in use.
bool open(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        return false;
    }
    QMutexLocker lock(&state().mutex);
    state().file = std::move(file);
    return true;
}

void close() {
    QMutexLocker lock(&state().mutex);
    state().file.reset();
}

bool isOpen() {
    QMutexLocker lock(&state().mutex);
    return state().file != nullptr;
}

void setThreshold(Level level) {
    g_threshold = static_cast<int>(level);
}

Level threshold() {
    return static_cast<Level>(g_threshold.load());
}

void setSink(Sink sink) {
    QMutexLocker lock(&state().mutex);
    state().sink = std::move(sink);
}

void installQtMessageHandler() {
    // The static initializer runs once. A second installation would return qtMessage() itself as
    // the previous handler, and it would then call itself without end.
    static const bool installed = [] {
        g_previousHandler = qInstallMessageHandler(qtMessage);
        return true;
    }();
    Q_UNUSED(installed);
}

QStringList removeOldDailyFiles(const QString& dir, const QDate& today, int days) {
    QStringList failed;
    // With today 2024-01-31 and 30 days the limit is 2024-01-01: "20240101.txt" stays and
    // "20231231.txt" goes.
    const QDate oldestKept = today.addDays(-days);
    const QDir folder(dir);
    for (const QString& name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        const QDate day = QDate::fromString(name.left(name.size() - 4), QStringLiteral("yyyyMMdd"));
        // Twelve characters are eight digits plus ".txt"; names that are no real date are skipped,
        // not reported as failed.
        if (name.size() != 12 || !day.isValid() || day >= oldestKept) {
            continue;
        }
        if (!QFile::remove(folder.filePath(name))) {
            failed << name;
        }
    }
    return failed;
}

void write(Level level, const char* sourceFile, int line, const QString& message) {
    // An entry at the threshold itself passes. Dropped entries cost neither formatting nor a lock.
    if (static_cast<int>(level) < g_threshold.load()) {
        return;
    }
    const QString entry = formatEntry(QDateTime::currentDateTime(), sourceFile, line, level, message);
    const QByteArray bytes = entry.toUtf8() + '\n';
    // One lock around the whole entry keeps entries from two threads apart.
    QMutexLocker lock(&state().mutex);
    if (state().file) {
        state().file->write(bytes);
        // Flushed per entry, so the text has left the process's buffer before Qt aborts on a fatal
        // message.
        state().file->flush();
    }
    if (state().sink) {
        // The sink runs with the mutex held, so it must not write an entry or call setSink(),
        // open() or close(): the mutex is not recursive.
        state().sink(level, entry);
    }
}

} // namespace tavlin::log
