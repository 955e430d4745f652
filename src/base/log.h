#pragma once
// The daily log: one entry per call, written whole even when two threads log at once.
// Entry form: "2024-01-31 09:15:02,123 - tavlin.cpp[line:88] - ERROR: message".

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace tavlin::log {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

QString levelName(Level level);

// Builds one entry (without the line end). `sourceFile` may be a full path; only its base name is used.
QString formatEntry(const QDateTime& time, const char* sourceFile, int line, Level level,
                    const QString& message);

// "./log/%Y%m%d.txt" for the given local date.
QString dailyFileName(const QDate& day);

// Opens `path` for appending. Returns false (and logs nothing) when the file cannot be opened.
bool open(const QString& path);
void close();
bool isOpen();

// Entries below the threshold are dropped. Default: Warning.
void setThreshold(Level level);
Level threshold();

// Extra receiver of every entry that passes the threshold (tests). Pass {} to remove.
using Sink = std::function<void(Level, const QString& entry)>;
void setSink(Sink sink);

void write(Level level, const char* sourceFile, int line, const QString& message);

// Sends Qt's own messages (qWarning and the like, from Qt or from us) to this log as entries of
// the same form, at the level matching theirs, and on to the handler that was there before.
void installQtMessageHandler();

// Removes the daily files ("YYYYMMDD.txt") in `dir` dated more than `days` days before `today`;
// any other file is left alone. The names of the files that could not be removed.
QStringList removeOldDailyFiles(const QString& dir, const QDate& today, int days);

} // namespace tavlin::log

#define TLOG_DEBUG(msg) ::tavlin::log::write(::tavlin::log::Level::Debug, __FILE__, __LINE__, (msg))
#define TLOG_INFO(msg) ::tavlin::log::write(::tavlin::log::Level::Info, __FILE__, __LINE__, (msg))
#define TLOG_WARNING(msg) ::tavlin::log::write(::tavlin::log::Level::Warning, __FILE__, __LINE__, (msg))
#define TLOG_ERROR(msg) ::tavlin::log::write(::tavlin::log::Level::Error, __FILE__, __LINE__, (msg))
#define TLOG_CRITICAL(msg) ::tavlin::log::write(::tavlin::log::Level::Critical, __FILE__, __LINE__, (msg))
