#include "base/log.h"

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

State& state() {
    static State s;
    return s;
}

std::atomic<int> g_threshold{static_cast<int>(Level::Warning)};

const char* baseName(const char* path) {
    if (path == nullptr) {
        return "";
    }
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    return last != nullptr ? last + 1 : path;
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
    return QStringLiteral("LEVEL%1").arg(static_cast<int>(level));
}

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

void write(Level level, const char* sourceFile, int line, const QString& message) {
    if (static_cast<int>(level) < g_threshold.load()) {
        return;
    }
    const QString entry = formatEntry(QDateTime::currentDateTime(), sourceFile, line, level, message);
    const QByteArray bytes = entry.toUtf8() + '\n';
    // One lock around the whole entry keeps entries from two threads apart.
    QMutexLocker lock(&state().mutex);
    if (state().file) {
        state().file->write(bytes);
        state().file->flush();
    }
    if (state().sink) {
        state().sink(level, entry);
    }
}

} // namespace tavlin::log
