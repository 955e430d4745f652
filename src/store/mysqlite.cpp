#include "store/mysqlite.h"

#include "base/clock.h"
#include "base/durable.h"
#include "base/log.h"
#include "base/text.h"
#include "store/accounts.h"
#include "store/audit.h"
#include "store/backup.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <QStringList>

#include <array>

namespace tavlin {
namespace {

// Name of g_connection inside Qt's connection registry.
const QString kConnection = QStringLiteral("tavlin.mySqlite");

// A statement waits at most this long for a row another workstation holds locked, as the
// SQLite file waits for another process's lock; the server's notices ("table exists,
// skipping") stay out of the terminal.
const std::array<const char*, 2> kServerSessionSettings = {"SET lock_timeout = '5s'",
                                                           "SET client_min_messages = warning"};

// True while batch statements wait for their commit.
bool g_batchOpen = false;
bool g_onServer = false;

QString applySessionSettings(const QSqlDatabase& db);

// Set when the server could not be reached by the last try; cleared by the next open.
bool g_unreachable = false;

// A server connection closed after it was lost is opened again here, by the next action, so
// that a workstation works on once the server is back (a refused try costs at most the
// connect timeout).
bool reopenServer(QSqlDatabase& db) {
    if (!db.open()) {
        g_unreachable = true;
        TLOG_ERROR(fmt("Database server still unreachable: {0}", db.lastError().text().trimmed()));
        return false;
    }
    if (const QString failed = applySessionSettings(db); !failed.isEmpty()) {
        g_unreachable = true;
        TLOG_ERROR(fmt("Database server: {0}", failed));
        db.close();
        return false;
    }
    g_unreachable = false;
    TLOG_WARNING(QStringLiteral("Connection to the database server opened again"));
    return true;
}

std::optional<QSqlDatabase> connection() {
    if (!QSqlDatabase::contains(kConnection)) {
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(kConnection, false);
    if (!db.isOpen() && !(g_onServer && reopenServer(db))) {
        return std::nullopt;
    }
    return db;
}

void logFailure(const QSqlError& error, const QString& sql) {
    TLOG_ERROR(fmt("{0} ({1})", error.text().trimmed(), sql));
}

void logNoConnection(const QString& sql) {
    TLOG_ERROR(fmt("No database connection ({0})", sql));
}

// The settings every server session gets; the error text when one fails.
QString applySessionSettings(const QSqlDatabase& db) {
    for (const char* setting : kServerSessionSettings) {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(setting))) {
            return query.lastError().text().trimmed();
        }
    }
    return {};
}

// A failure that took longer than this already made the user wait: the connection is opened
// again by the next action instead, so that no action waits much more than one timeout.
constexpr qint64 kQuickFailureMs = 1000;

// After a failed statement on the server: when the connection itself is gone (the server
// restarted, the network dropped), it is opened again, so that one failure does not leave the
// workstation failing until the program is restarted. True when a fresh connection is ready
// and the statement may be tried once more. `failedAfter` is how long the statement took.
bool reconnectIfLost(QSqlDatabase& db, const QElapsedTimer& failedAfter) {
    if (!g_onServer || g_batchOpen || failedAfter.elapsed() > kQuickFailureMs) {
        return false;
    }
    if (db.isOpen()) {
        if (QSqlQuery probe(db); probe.exec(QStringLiteral("SELECT 1"))) {
            return false; // the statement failed on its own
        }
        db.close();
    }
    if (!reopenServer(db)) {
        return false;
    }
    TLOG_WARNING(QStringLiteral("Connection to the database server lost and opened again"));
    return true;
}

// Prepares and runs `sql` with `values` bound in order.
std::unique_ptr<QSqlQuery> run(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    auto query = std::make_unique<QSqlQuery>(db);
    // The file is read row by row as the caller advances. The server's driver reads a
    // forward-only result row by row too, but then drops the rest of it when another statement
    // runs before the end; there the result comes whole (it is held by libpq, not copied).
    query->setForwardOnly(!g_onServer);
    // PostgreSQL prepares only queries and row changes, not CREATE or SET: a statement without
    // values runs as it stands there (it carries no value to bind).
    if (g_onServer && values.isEmpty()) {
        if (!query->exec(sql)) {
            logFailure(query->lastError(), sql);
            return nullptr;
        }
        return query;
    }
    if (!query->prepare(sql)) {
        logFailure(query->lastError(), sql);
        return nullptr;
    }
    for (const QVariant& value : values) {
        query->addBindValue(value);
    }
    if (!query->exec()) {
        logFailure(query->lastError(), sql);
        return nullptr;
    }
    return query;
}

bool beginTransaction(QSqlDatabase& db, const QString& sql) {
    if (!db.transaction()) {
        logFailure(db.lastError(), sql);
        return false;
    }
    return true;
}

// Commits the open transaction. A commit that fails (a lock held elsewhere) is rolled back so
// that the connection is not left inside a half-finished transaction.
bool commitTransaction(QSqlDatabase& db) {
    g_batchOpen = false;
    if (db.commit()) {
        return true;
    }
    TLOG_ERROR(db.lastError().text().trimmed());
    db.rollback();
    return false;
}

// NULL as an invalid value; every integer as a qlonglong, as the file gives it (the server's
// driver hands out BIGINT as unsigned).
QVariant plainValue(const QVariant& value) {
    if (value.isNull()) {
        return {};
    }
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return value;
    }
}

} // namespace

ResultSet::ResultSet(std::unique_ptr<QSqlQuery> query, QString sql)
    : m_query(std::move(query)), m_sql(std::move(sql)) {}
ResultSet::ResultSet(ResultSet&&) noexcept = default;
ResultSet& ResultSet::operator=(ResultSet&&) noexcept = default;
ResultSet::~ResultSet() = default;

ResultSet::Read ResultSet::next() {
    if (!m_query || !m_query->next()) {
        m_row.clear();
        const QSqlError error = m_query ? m_query->lastError() : QSqlError();
        if (error.type() != QSqlError::NoError) {
            logFailure(error, m_sql);
            return Read::Failed;
        }
        return Read::End;
    }
    if (m_columns < 0) {
        m_columns = m_query->record().count();
    }
    // The row's storage is reused from one row to the next: long lists are read without a
    // fresh allocation per value.
    if (m_row.size() != m_columns) {
        m_row.clear();
        for (int i = 0; i < m_columns; ++i) {
            m_row.append(QVariant());
        }
    }
    for (int i = 0; i < m_columns; ++i) {
        m_row[i] = plainValue(m_query->value(i));
    }
    return Read::Row;
}

QString timeStamp(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

namespace {

// "host:port", the socket directory, or the service, as the log and the user read it.
QString serverName(const DatabaseConfig& config) {
    QString where = config.host;
    if (!where.isEmpty() && config.port != 0) {
        where += QLatin1Char(':') + QString::number(config.port);
    }
    if (!config.service.isEmpty()) {
        where = where.isEmpty() ? fmt("service {0}", config.service)
                                : fmt("service {0} ({1})", config.service, where);
    }
    return where.isEmpty() ? QStringLiteral("the local server") : where;
}

// libpq's message without its line breaks and hints: "connection to server at ... failed:
// Connection refused".
QString connectCause(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) {
        text = error.text().trimmed();
    }
    return text.split(QLatin1Char('\n')).first().trimmed();
}

QString serverOptions(const DatabaseConfig& config) {
    QStringList options{
        QStringLiteral("connect_timeout=%1").arg(config.connectTimeoutSeconds),
        QStringLiteral("application_name=tavlin"),
        // A server that goes away in the middle of a statement is noticed within about the
        // connect timeout too, instead of the system's TCP timeout of many minutes.
        QStringLiteral("keepalives=1"),
        QStringLiteral("keepalives_idle=%1").arg(config.connectTimeoutSeconds),
        QStringLiteral("keepalives_interval=1"),
        QStringLiteral("keepalives_count=%1").arg(config.connectTimeoutSeconds),
        QStringLiteral("tcp_user_timeout=%1").arg(config.connectTimeoutSeconds * 1000),
    };
    if (!config.service.isEmpty()) {
        options << QStringLiteral("service=%1").arg(config.service);
    }
    const QString sslMode = effectiveSslMode(config);
    if (!sslMode.isEmpty()) {
        options << QStringLiteral("sslmode=%1").arg(sslMode);
    } else if (!config.service.isEmpty() && config.host.isEmpty() &&
               !qEnvironmentVariableIsSet("PGSSLMODE")) {
        // The service file names the host: its own sslmode holds, and without one a server
        // elsewhere is reached only with a verified certificate (sockets ignore the mode).
        qputenv("PGSSLMODE", "verify-full");
    }
    return options.join(QLatin1Char(';'));
}

StoreOpen openConnection(const DatabaseConfig& config) {
    const bool server = config.driver == DatabaseConfig::Driver::Postgresql;
    QSqlDatabase db =
        QSqlDatabase::addDatabase(server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), kConnection);
    if (!db.isValid()) {
        return {false, fmt("The Qt database driver {0} is not installed", db.driverName()), {}};
    }
    if (!server) {
        db.setDatabaseName(config.path);
        // A statement that finds the file locked by another process waits up to 5 s.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            return {false,
                    fmt("Open database {0} failed: {1}", config.path, db.lastError().text().trimmed()),
                    {}};
        }
        return {true, {}, {}};
    }
    db.setHostName(config.host);
    if (config.port != 0) {
        db.setPort(config.port);
    }
    db.setDatabaseName(config.database);
    db.setUserName(config.user);
    db.setConnectOptions(serverOptions(config));
    if (!db.open()) {
        return {false,
                fmt("Cannot reach the database server {0}: {1}", serverName(config),
                    connectCause(db.lastError())),
                {}};
    }
    if (const QString failed = applySessionSettings(db); !failed.isEmpty()) {
        return {false, fmt("Database server {0}: {1}", serverName(config), failed), {}};
    }
    return {true, {}, {}};
}

// The schema's steps after the recorded version; the store stays closed to writing when the
// schema is newer than this program or cannot be brought up to date.
StoreOpen bringSchemaUpToDate(const DatabaseConfig& config) {
    QSqlDatabase db = QSqlDatabase::database(kConnection, false);
    const SchemaState schema = updateSchema(db, g_onServer);
    if (schema.verdict == SchemaState::Verdict::Current) {
        return {true, {}, {}};
    }
    const QString name = g_onServer ? serverName(config) : config.path;
    StoreOpen refused{false, fmt("Database {0}: {1}", name, schema.error), {}};
    if (schema.verdict != SchemaState::Verdict::Failed) {
        refused.schema = schema;
    }
    return refused;
}

// The installation's initial password, empty when there is none.
QString initialPasswordText(const InitialPasswordSource& initialPassword) {
    const SettingRead configured = initialPassword ? initialPassword() : SettingRead();
    return configured.value ? configured.value->trimmed() : QString();
}

} // namespace

StoreOpen openStore(const DatabaseConfig& config, const InitialPasswordSource& initialPassword) {
    closeDB();
    if (config.driver == DatabaseConfig::Driver::Sqlite) {
        finishInterruptedRestore();
    }
    if (StoreOpen opened = openConnection(config); !opened.ok) {
        TLOG_ERROR(opened.error);
        QSqlDatabase::removeDatabase(kConnection);
        return opened;
    }
    g_onServer = config.driver == DatabaseConfig::Driver::Postgresql;
    if (StoreOpen refused = bringSchemaUpToDate(config); !refused.ok) {
        TLOG_ERROR(refused.error);
        closeDB();
        return refused;
    }
    checkAuditGuards();
    startAuditChain();
    const bool hadAccounts = anyAccountExists().value_or(true);
    if (!checkRoot(initialPassword)) {
        const QString name = g_onServer ? serverName(config) : config.path;
        StoreOpen failed{false, fmt("Database {0} cannot be used", name), {}};
        TLOG_ERROR(failed.error);
        return failed;
    }
    ensureAccountRoles(!hadAccounts, hadAccounts ? initialPasswordText(initialPassword) : QString());
    return {true, {}, {}};
}

bool onServer() {
    // Also while a lost connection waits to be opened again.
    return g_onServer && QSqlDatabase::contains(kConnection);
}

bool serverUnreachable() {
    return g_onServer && g_unreachable;
}

bool storeClosed() {
    if (!QSqlDatabase::contains(kConnection)) {
        return true;
    }
    return !g_onServer && !QSqlDatabase::database(kConnection, false).isOpen();
}

bool initDB(const InitialPasswordSource& initialPassword, const QString& path) {
    DatabaseConfig config;
    config.path = path;
    return openStore(config, initialPassword).ok;
}

void closeDB() {
    if (!QSqlDatabase::contains(kConnection)) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(kConnection, false);
        if (g_batchOpen && db.isOpen()) {
            db.rollback();
        }
        db.close();
    }
    g_batchOpen = false;
    g_onServer = false;
    g_unreachable = false;
    QSqlDatabase::removeDatabase(kConnection);
}

bool isDBOpen() {
    return connection().has_value();
}

QVariant driverHandle() {
    const std::optional<QSqlDatabase> db = connection();
    return db ? db->driver()->handle() : QVariant();
}

namespace {

// One try of UpdateDBRows. `retry` is set when the try failed before its commit was sent on a
// server connection that has been opened again: nothing of it was stored, so it may run again.
std::optional<int> changeOnce(QSqlDatabase& db, const QString& sql, const QVariantList& values, bool* retry) {
    QElapsedTimer timer;
    timer.start();
    // Qt refuses a commit outside a transaction, so the change runs inside one; pending batch
    // statements already opened it and are committed with this change.
    const bool ownTransaction = !g_batchOpen;
    if (ownTransaction && !beginTransaction(db, sql)) {
        *retry = reconnectIfLost(db, timer);
        return std::nullopt;
    }
    const std::unique_ptr<QSqlQuery> query = run(db, sql, values);
    if (!query) {
        // The engine has already undone the failed statement; only our own transaction ends here.
        if (ownTransaction) {
            db.rollback();
            *retry = reconnectIfLost(db, timer);
        }
        return std::nullopt;
    }
    const int rows = query->numRowsAffected();
    if (!commitTransaction(db)) {
        return std::nullopt;
    }
    return rows;
}

} // namespace

std::optional<int> UpdateDBRows(const QString& sql, const QVariantList& values) {
    TLOG_DEBUG(sql);
    std::optional<QSqlDatabase> db = connection();
    if (!db) {
        logNoConnection(sql);
        return std::nullopt;
    }
    bool retry = false;
    const std::optional<int> rows = changeOnce(*db, sql, values, &retry);
    if (!rows && retry) {
        bool again = false;
        return changeOnce(*db, sql, values, &again);
    }
    return rows;
}

bool UpdateDBMany(const QString& sql, const QList<QVariantList>& rows) {
    TLOG_DEBUG(sql);
    std::optional<QSqlDatabase> db = connection();
    if (!db) {
        logNoConnection(sql);
        return false;
    }
    if (g_batchOpen || !beginTransaction(*db, sql)) {
        return false;
    }
    QSqlQuery query(*db);
    if (!query.prepare(sql)) {
        logFailure(query.lastError(), sql);
        db->rollback();
        return false;
    }
    for (const QVariantList& values : rows) {
        for (int i = 0; i < values.size(); ++i) {
            query.bindValue(i, values[i]);
        }
        if (!query.exec()) {
            logFailure(query.lastError(), sql);
            db->rollback();
            return false;
        }
    }
    return commitTransaction(*db);
}

bool UpdateDBTogether(const QList<std::pair<QString, QVariantList>>& statements,
                      const QList<const char*>& steps) {
    std::optional<QSqlDatabase> db = connection();
    const QString first = statements.isEmpty() ? QString() : statements.first().first;
    if (!db) {
        logNoConnection(first);
        return false;
    }
    if (g_batchOpen || !beginTransaction(*db, first)) {
        return false;
    }
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const auto& [sql, values] = statements[i];
        TLOG_DEBUG(sql);
        if (!run(*db, sql, values)) {
            db->rollback();
            return false;
        }
        if (i < steps.size()) {
            stepReached(steps[i]);
        }
    }
    return commitTransaction(*db);
}

bool UpdateDB(const QString& sql, const QVariantList& values) {
    return UpdateDBRows(sql, values).has_value();
}

QString likeContaining(const QString& text) {
    const QString literal =
        g_onServer ? QString(text).replace(QLatin1Char('\\'), QStringLiteral("\\\\")) : text;
    return QLatin1Char('%') + literal + QLatin1Char('%');
}

std::optional<ResultSet> selectTable(const QString& sql, const QVariantList& values) {
    TLOG_INFO(sql);
    std::optional<QSqlDatabase> db = connection();
    if (!db) {
        logNoConnection(sql);
        return std::nullopt;
    }
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QSqlQuery> query = run(*db, sql, values);
    if (!query && reconnectIfLost(*db, timer)) {
        query = run(*db, sql, values);
    }
    if (!query) {
        return std::nullopt;
    }
    return ResultSet(std::move(query), sql);
}

std::optional<bool> anyRow(const QString& sql, const QVariantList& values) {
    std::optional<ResultSet> result = selectTable(sql, values);
    if (!result) {
        return std::nullopt;
    }
    switch (result->next()) {
    case ResultSet::Read::Row:
        return true;
    case ResultSet::Read::End:
        return false;
    case ResultSet::Read::Failed:
        break;
    }
    return std::nullopt;
}

bool UpdateDBBatch(const QString& sql) {
    TLOG_INFO(sql);
    std::optional<QSqlDatabase> db = connection();
    if (!db) {
        logNoConnection(sql);
        return false;
    }
    if (!g_batchOpen) {
        if (!beginTransaction(*db, sql)) {
            return false;
        }
        g_batchOpen = true;
    }
    return run(*db, sql, {}) != nullptr;
}

bool UpdateDBBatchCommit() {
    TLOG_INFO(QStringLiteral("commit batch update..."));
    std::optional<QSqlDatabase> db = connection();
    if (!db) {
        logNoConnection(QStringLiteral("commit"));
        return false;
    }
    if (!g_batchOpen) {
        return true;
    }
    return commitTransaction(*db);
}

std::optional<bool> anyAccountExists() {
    std::optional<ResultSet> result = selectTable(QStringLiteral("select count(*) from \"user\";"));
    if (!result || result->next() != ResultSet::Read::Row) {
        return std::nullopt;
    }
    return result->value(0).toLongLong() != 0;
}

bool checkRoot(const InitialPasswordSource& initialPassword) {
    const std::optional<bool> exists = anyAccountExists();
    if (!exists) {
        return false;
    }
    if (*exists) {
        return true;
    }
    const SettingRead configured = initialPassword ? initialPassword() : SettingRead();
    const QString password = configured.value ? configured.value->trimmed() : QString();
    if (password.isEmpty()) {
        const QString why = configured.value               ? QStringLiteral("the value is empty")
                            : configured.problem.isEmpty() ? QStringLiteral("not given")
                                                           : configured.problem;
        TLOG_ERROR(
            fmt("No account; admin not created: initial password (config.ini [Account] InitialPassword) "
                "unusable: {0}",
                why));
        return true;
    }
    const QString hash = hashPassword(password);
    if (hash.isEmpty()) {
        TLOG_ERROR(QStringLiteral("Password hashing failed; account admin not created"));
        return true;
    }
    if (!UpdateDB(QStringLiteral("insert into \"user\"(name, password, updatedate) values(?, ?, ?);"),
                  {QStringLiteral("admin"), hash, timeStamp(systemClock().now())})) {
        TLOG_ERROR(QStringLiteral("Create account admin failed"));
    }
    return true;
}

std::optional<int> checkUser(const QString& name, const QString& password) {
    struct Account {
        QVariant id;
        QVariant stored;
    };
    std::vector<Account> accounts;
    {
        std::optional<ResultSet> result =
            selectTable(QStringLiteral("select id, password from \"user\" where name = ?;"), {name});
        if (!result) {
            return std::nullopt;
        }
        for (;;) {
            const ResultSet::Read read = result->next();
            if (read == ResultSet::Read::Failed) {
                return std::nullopt;
            }
            if (read == ResultSet::Read::End) {
                break;
            }
            accounts.push_back({result->value(0), result->value(1)});
        }
    }
    int matches = 0;
    for (const Account& account : accounts) {
        // A NULL stored value is never a match, whatever the password.
        const QString stored = account.stored.isNull() ? QString() : account.stored.toString();
        // An earlier installation could leave an account with the empty clear password; the
        // empty password opens it (once: it is stored as a hash below) instead of locking it.
        const bool emptyClear = !account.stored.isNull() && stored.isEmpty() && password.isEmpty();
        if (!emptyClear && !verifyPassword(stored, password)) {
            continue;
        }
        ++matches;
        if (isPasswordHash(stored)) {
            continue;
        }
        const QString hash = hashPassword(password);
        if (hash.isEmpty() ||
            !UpdateDB(QStringLiteral("update \"user\" set password = ? where id = ?;"), {hash, account.id})) {
            TLOG_ERROR(QStringLiteral("Replacing a clear password by its hash failed"));
        }
    }
    return matches;
}

} // namespace tavlin
