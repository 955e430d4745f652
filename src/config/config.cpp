/*
 * Loads the configuration file and answers questions about it from any thread. loadConfigFile()
 * reads, parses and checks everything on local objects, then stores the result in the shared state
 * in one step; any failure clears that state instead. The readers lock the same mutex and return
 * copies, so they see either one whole configuration or none. The mutex is not recursive, so no
 * function here may call another that locks while holding it.
 */
#include "config/config.h"

#include "base/log.h"
#include "base/text.h"
#include "config/ini.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>

namespace tavlin {
namespace {

const QString kSystem = QStringLiteral("System");

struct ConfigState {
    std::mutex mutex;
    // Empty until a load succeeds, and again after one fails.
    std::optional<IniFile> file;
    QString path; // absolute
    QString comPort;
    DatabaseConfig database;
};

ConfigState& state() {
    static ConfigState s;
    return s;
}

struct FileRead {
    bool ok = false;
    QByteArray data;
    QString error;
};

FileRead readFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return {true, {}, {}}; // a missing file is an empty configuration
    }
    QFile file(path);
    // A directory is tested first so that it gets its own message instead of the system's text for
    // a failed open.
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        return {
            false,
            {},
            fmt("cannot read: {0}", info.isDir() ? QStringLiteral("is a directory") : file.errorString())};
    }
    return {true, file.readAll(), {}};
}

// Drops values of an earlier load as well, so a failed reload does not leave the old port or
// database in use. It locks the mutex itself and must be called without it.
ConfigResult fail(const QString& name, const QString& why) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    s.file.reset();
    s.path.clear();
    s.comPort.clear();
    s.database = {};
    return {false, fmt("{0}: {1}", name, why)};
}

} // namespace

ConfigResult loadConfigFile(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const FileRead read = readFile(path);
    if (!read.ok) {
        return fail(name, read.error);
    }
    QString why;
    auto file = IniFile::parse(read.data, &why);
    if (!file) {
        return fail(name, why);
    }
    // This also catches a missing file, which arrives here as empty data.
    if (!file->hasSection(kSystem)) {
        return fail(name, fmt("no section '{0}'", kSystem));
    }
    const auto com = file->value(kSystem, QStringLiteral("COM"), &why);
    if (!com) {
        return fail(name, why);
    }
    // Nothing uses "info", but a file without it is not a complete installation.
    if (!file->value(kSystem, QStringLiteral("info"), &why)) {
        return fail(name, why);
    }
    const std::optional<DatabaseConfig> database = databaseConfigFrom(*file, &why);
    if (!database) {
        return fail(name, why);
    }
    auto& s = state();
    // Locked only after the last possible fail(), which takes the same mutex. From here on nothing
    // is refused, so the four fields always belong to one file.
    const std::lock_guard lock(s.mutex);
    s.file = std::move(file);
    // Stored as absolute so that a later change of the working directory does not alter which file
    // is meant.
    s.path = QFileInfo(path).absoluteFilePath();
    s.comPort = *com;
    s.database = *database;
    return {true, {}};
}

QString com_port() {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    return s.comPort;
}

// Changes only the port in memory: the parsed file keeps its own COM text, which configValue()
// still returns, and the next load replaces the port.
void set_com_port(const QString& port) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    s.comPort = port;
}

DatabaseConfig databaseConfig() {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    return s.database;
}

std::optional<QString> configValue(const QString& section, const QString& key) {
    return configSetting(section, key).value;
}

// Gives the value or one of three reasons: no file loaded, a key that is present but refused, or
// the parser's own reason for a missing one.
SettingRead configSetting(const QString& section, const QString& key) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    if (!s.file) {
        return {std::nullopt, QStringLiteral("no configuration file loaded")};
    }
    const QString name = QFileInfo(s.path).fileName();
    QString why;
    std::optional<QString> value = s.file->value(section, key, &why);
    if (value) {
        return {std::move(value)};
    }
    if (s.file->hasKey(section, key)) {
        // The reader's reason may quote the value, and this may be a password: only its line.
        static const QRegularExpression linePrefix(QStringLiteral("^line \\d+: "));
        why = fmt("{0}the value of '{1}' in section '{2}' is refused: a '%' in it starts no valid "
                  "reference (a '%' of the value is written '%%')",
                  linePrefix.match(why).captured(0), key, section);
    }
    return {std::nullopt, fmt("{0}: {1}", name, why)};
}

// A missing key gives the fallback silently; a refused or unsuitable value gives it with a
// warning. With least 1 and fallback 30, " 15 " gives 15, while "0", "abc" and an empty text give
// 30. The fallback itself is not compared with least.
int configWholeNumber(const QString& section, const QString& key, int least, int fallback) {
    bool present = false;
    {
        // The block ends the lock before configSetting() takes the same mutex; holding it across
        // that call would deadlock.
        auto& s = state();
        const std::lock_guard lock(s.mutex);
        present = s.file && s.file->hasKey(section, key);
    }
    if (!present) {
        return fallback;
    }
    const SettingRead read = configSetting(section, key);
    if (!read.value) {
        TLOG_WARNING(fmt("{0}; {1} used", read.problem, QString::number(fallback)));
        return fallback;
    }
    bool ok = false;
    const int number = read.value->trimmed().toInt(&ok);
    // toInt() also fails on a number too large for int, so overflow ends in the fallback too.
    if (!ok || number < least) {
        TLOG_WARNING(fmt("{0}: [{1}] {2} = {3} is not a whole number from {4}; {5} used",
                         QFileInfo(configFilePath()).fileName(), section, key, *read.value,
                         QString::number(least), QString::number(fallback)));
        return fallback;
    }
    return number;
}

// Empty while no configuration is loaded.
QString configFilePath() {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    return s.path;
}

} // namespace tavlin
