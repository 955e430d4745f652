/*
 * Turns the section "Database" of a parsed INI file into a DatabaseConfig, or refuses it with one
 * error text. databaseConfigFrom is the way in: it settles the driver first and passes the server
 * driver on to serverConfig, which reads its keys through optionalValue and numberIn. Those
 * helpers write to `error` without a null check, so databaseConfigFrom gives them the address of a
 * local string when its caller passed none. isLocalHost and effectiveSslMode work later, on a
 * finished configuration, and read no file.
 */
#include "config/database.h"

#include "base/text.h"
#include "config/ini.h"

#include <QStringList>

namespace tavlin {
namespace {

const QString kSection = QStringLiteral("Database");

const QStringList kSslModes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                               QStringLiteral("prefer"),    QStringLiteral("require"),
                               QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

// The server keys: meaningless, so refused, with the file driver.
const QStringList kServerKeys = {QStringLiteral("Service"),       QStringLiteral("Host"),
                                 QStringLiteral("Port"),          QStringLiteral("Database"),
                                 QStringLiteral("User"),          QStringLiteral("SslMode"),
                                 QStringLiteral("ConnectTimeout")};

QString keyError(const QString& key, const QString& why) {
    return fmt("section '{0}' key '{1}': {2}", kSection, key, why);
}

// The value of an optional key: empty when absent; nothing (with `error`) when it is present
// but breaks the "%" rules or is empty.
std::optional<QString> optionalValue(const IniFile& file, const QString& key, QString* error) {
    // hasKey also finds keys of [DEFAULT], so a "Host" written there counts as present here.
    if (!file.hasKey(kSection, key)) {
        return QString();
    }
    std::optional<QString> value = file.value(kSection, key, error);
    if (!value) {
        return std::nullopt;
    }
    // Refusing "Host =" keeps the two results apart: an empty string handed back from here means
    // that the key is absent.
    if (value->isEmpty()) {
        *error = keyError(key, QStringLiteral("empty value"));
        return std::nullopt;
    }
    return value;
}

// `absent` is returned without the range check. Port uses this: its range starts at 1, but an
// absent key gives 0, which stands for libpq's default.
std::optional<int> numberIn(const IniFile& file, const QString& key, int low, int high, int absent,
                            QString* error) {
    const std::optional<QString> text = optionalValue(file, key, error);
    if (!text) {
        return std::nullopt;
    }
    if (text->isEmpty()) {
        return absent;
    }
    bool ok = false;
    const int number = text->toInt(&ok);
    // toInt refuses trailing text, so "5432x" fails on `ok`, while "70000" parses and fails on
    // `high`.
    if (!ok || number < low || number > high) {
        *error = keyError(key, fmt("'{0}' is not a whole number from {1} to {2}", *text, QString::number(low),
                                   QString::number(high)));
        return std::nullopt;
    }
    return number;
}

std::optional<DatabaseConfig> serverConfig(const IniFile& file, QString* error) {
    DatabaseConfig config;
    config.driver = DatabaseConfig::Driver::Postgresql;
    // Returns whether the read went well, not whether the key is there: an absent key gives true
    // and leaves `into` empty. The || chain below stops at the first refusal, so the error names
    // the first bad key in that order.
    const auto text = [&](const QString& key, QString& into) {
        const std::optional<QString> value = optionalValue(file, key, error);
        if (value) {
            into = *value;
        }
        return value.has_value();
    };
    if (!text(QStringLiteral("Service"), config.service) || !text(QStringLiteral("Host"), config.host) ||
        !text(QStringLiteral("Database"), config.database) || !text(QStringLiteral("User"), config.user) ||
        !text(QStringLiteral("SslMode"), config.sslMode)) {
        return std::nullopt;
    }
    const std::optional<int> port = numberIn(file, QStringLiteral("Port"), 1, 65535, 0, error);
    const std::optional<int> timeout =
        numberIn(file, QStringLiteral("ConnectTimeout"), DatabaseConfig::kMinConnectTimeout,
                 DatabaseConfig::kMaxConnectTimeout, DatabaseConfig::kDefaultConnectTimeout, error);
    if (!port || !timeout) {
        return std::nullopt;
    }
    config.port = *port;
    config.connectTimeoutSeconds = *timeout;
    // The comparison is case-sensitive: "Require" is refused. An absent key stays empty, for
    // effectiveSslMode to decide.
    if (!config.sslMode.isEmpty() && !kSslModes.contains(config.sslMode)) {
        *error = keyError(QStringLiteral("SslMode"), fmt("'{0}' is not one of {1}", config.sslMode,
                                                         kSslModes.join(QStringLiteral(", "))));
        return std::nullopt;
    }
    // With a Service the other keys are optional additions. Port is not demanded in either form.
    if (config.service.isEmpty() &&
        (config.host.isEmpty() || config.database.isEmpty() || config.user.isEmpty())) {
        *error =
            fmt("section '{0}': Driver = postgresql needs Service, or Host, Database and User", kSection);
        return std::nullopt;
    }
    return config;
}

} // namespace

std::optional<DatabaseConfig> databaseConfigFrom(const IniFile& file, QString* error) {
    QString localError;
    QString& why = error ? *error : localError;
    if (!file.hasSection(kSection)) {
        return DatabaseConfig{};
    }
    // Stands before the choice of driver, so a password is refused with sqlite too. Key lookup
    // ignores case and falls back to [DEFAULT], so "password" there is found as well.
    if (file.hasKey(kSection, QStringLiteral("Password"))) {
        why = keyError(QStringLiteral("Password"),
                       QStringLiteral("no password belongs in config.ini; put it in the libpq password "
                                      "file (~/.pgpass) or the service file"));
        return std::nullopt;
    }
    std::optional<QString> driver = optionalValue(file, QStringLiteral("Driver"), &why);
    if (!driver) {
        return std::nullopt;
    }
    // "PostgreSQL" is accepted through toLower; the error further down quotes the name as it was
    // written.
    const QString name = driver->isEmpty() ? QStringLiteral("sqlite") : driver->toLower();
    if (name == QLatin1String("postgresql")) {
        return serverConfig(file, &why);
    }
    if (name != QLatin1String("sqlite")) {
        why = keyError(QStringLiteral("Driver"), fmt("'{0}' is neither sqlite nor postgresql", *driver));
        return std::nullopt;
    }
    for (const QString& key : kServerKeys) {
        if (file.hasKey(kSection, key)) {
            why = keyError(key, QStringLiteral("only used with Driver = postgresql"));
            return std::nullopt;
        }
    }
    return DatabaseConfig{};
}

// Compares text only and resolves no name, so this computer's own network name counts as remote.
bool isLocalHost(const QString& host) {
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')) ||
        host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    return host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1") ||
           host == QLatin1String("[::1]");
}

QString effectiveSslMode(const DatabaseConfig& config) {
    if (!config.sslMode.isEmpty()) {
        return config.sslMode;
    }
    // A Service without a Host has an empty host here and so gives an empty mode, which leaves the
    // service file's choice standing. Host "db1" without SslMode gives verify-full.
    return isLocalHost(config.host) ? QString() : QStringLiteral("verify-full");
}

} // namespace tavlin
