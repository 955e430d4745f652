#pragma once
// Where the records live: the section "Database" of config.ini. Absent, or "Driver = sqlite":
// the file info.sqlite in the working directory. "Driver = postgresql": a server reached by a
// libpq service name (pg_service.conf) or by Host/Port/Database/User. Passwords never stand in
// config.ini; libpq's password file or the service file holds them.

#include <QString>

#include <optional>

namespace tavlin {

class IniFile;

struct DatabaseConfig {
    enum class Driver { Sqlite, Postgresql };

    Driver driver = Driver::Sqlite;
    QString path = QStringLiteral("info.sqlite"); // SQLite: the database file
    QString service;                              // libpq service name
    QString host;                                 // name, address or socket directory
    int port = 0;                                 // 0: libpq's default
    QString database;
    QString user;
    QString sslMode; // empty: verify-full for a host that is not this computer
    int connectTimeoutSeconds = kDefaultConnectTimeout;

    // Long enough for a server across a busy clinic network, short enough that nobody waits
    // on a frozen window for a server that is away.
    static constexpr int kDefaultConnectTimeout = 5;
    static constexpr int kMinConnectTimeout = 2; // libpq's own floor
    static constexpr int kMaxConnectTimeout = 60;
};

// The settings of the section "Database" of `file`; the defaults when it is absent. Nothing,
// with `error` naming the key and what is wrong, when the section breaks a rule.
std::optional<DatabaseConfig> databaseConfigFrom(const IniFile& file, QString* error);

// True for libpq's default (empty), a socket directory, localhost and the loopback addresses.
bool isLocalHost(const QString& host);

// The sslmode to ask libpq for: the configured one, verify-full for a named host that is not
// this computer, otherwise empty (libpq's default, or what the service file says).
QString effectiveSslMode(const DatabaseConfig& config);

} // namespace tavlin
