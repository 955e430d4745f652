#pragma once
// myConfig: the settings of config.ini, read once at start-up and never written.
// The section "System" must hold "COM" (the device's usual port, may be empty) and "info".

#include "base/setting.h"
#include "config/database.h"

#include <QString>

#include <optional>

namespace tavlin {

struct ConfigResult {
    bool ok = false;
    QString error; // names the file and what is missing or wrong
};

// Reads the file and keeps its settings. A missing file reads as empty, so the error names
// the missing section. On failure the settings of an earlier load are dropped.
ConfigResult loadConfigFile(const QString& path = QStringLiteral("config.ini"));

// The COM value after loading; the serial probe overwrites it with the port that answered.
// Both are safe to call from the download worker.
QString com_port();
void set_com_port(const QString& port);

// The section "Database" of the loaded file (checked by loadConfigFile); the SQLite file when
// nothing is loaded.
DatabaseConfig databaseConfig();

// Any other setting of the loaded file, e.g. ("Account", "InitialPassword"). Nothing when the
// section or key is absent or its value holds a bad "%" reference.
std::optional<QString> configValue(const QString& section, const QString& key);
// The same with the reason when there is no value, naming the file and, for a value the INI
// rules refuse, its line: "config.ini: line 14: '%' not followed by '%' or '(' in key
// 'initialpassword' in section 'Account' (a '%' of the value is written '%%')".
SettingRead configSetting(const QString& section, const QString& key);

// A whole-number setting of at least `least`; `fallback` when the key is absent. A value the INI
// rules refuse, or one that is not such a number, gives `fallback` too and a warning in the log
// naming the file, the key and the number used instead.
int configWholeNumber(const QString& section, const QString& key, int least, int fallback);

// The absolute path of the file last loaded successfully; empty before.
QString configFilePath();

} // namespace tavlin
