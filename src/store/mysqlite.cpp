#include "store/mysqlite.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/text.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <array>

namespace tavlin {
namespace {

// Name of g_connection inside Qt's connection registry.
const QString kConnection = QStringLiteral("tavlin.mySqlite");

constexpr std::array<const char*, 3> kCreateStatements = {
    "CREATE TABLE IF NOT EXISTS customer(id INTEGER PRIMARY KEY AUTOINCREMENT, userid TEXT, name TEXT, "
    "sex TEXT, age TEXT, noteinfo TEXT, otherinfo TEXT,checkdate TEXT, deliverdate TEXT);",
    "CREATE TABLE IF NOT EXISTS report(id INTEGER PRIMARY KEY AUTOINCREMENT, userid TEXT, sn TEXT, "
    "reportdate TEXT, filepath TEXT, project TEXT, score TEXT);",
    "CREATE TABLE IF NOT EXISTS user(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, password TEXT,  "
    "updatedate TEXT);",
};

// True while batch statements wait for their commit.
bool g_batchOpen = false;

std::optional<QSqlDatabase> connection() {
    if (!QSqlDatabase::contains(kConnection)) {
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(kConnection, false);
    if (!db.isOpen()) {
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

// Prepares and runs `sql` with `values` bound in order. The query is forward-only, so a
// SELECT is read row by row as the caller advances.
std::unique_ptr<QSqlQuery> run(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    auto query = std::make_unique<QSqlQuery>(db);
    query->setForwardOnly(true);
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

QVariant plainValue(const QVariant& value) {
    return value.isNull() ? QVariant() : value;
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

bool initDB(const InitialPasswordSource& initialPassword, const QString& path) {
    closeDB();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        db.setDatabaseName(path);
        // A statement that finds the file locked by another process waits up to 5 s.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            TLOG_ERROR(fmt("Open database {0} failed: {1}", path, db.lastError().text().trimmed()));
            return false;
        }
    }
    for (const char* statement : kCreateStatements) {
        UpdateDBBatch(QString::fromLatin1(statement));
    }
    UpdateDBBatchCommit();
    if (!checkRoot(initialPassword)) {
        TLOG_ERROR(fmt("Database {0} cannot be used", path));
        return false;
    }
    return true;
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
    QSqlDatabase::removeDatabase(kConnection);
}

bool isDBOpen() {
    return connection().has_value();
}

bool UpdateDB(const QString& sql, const QVariantList& values) {
    TLOG_DEBUG(sql);
    std::optional<QSqlDatabase> db = connection();
    if (!db) {
        logNoConnection(sql);
        return false;
    }
    // Qt refuses a commit outside a transaction, so the change runs inside one; pending batch
    // statements already opened it and are committed with this change.
    const bool ownTransaction = !g_batchOpen;
    if (ownTransaction && !beginTransaction(*db, sql)) {
        return false;
    }
    if (!run(*db, sql, values)) {
        // The engine has already undone the failed statement; only our own transaction ends here.
        if (ownTransaction) {
            db->rollback();
        }
        return false;
    }
    return commitTransaction(*db);
}

std::optional<ResultSet> selectTable(const QString& sql, const QVariantList& values) {
    TLOG_INFO(sql);
    const std::optional<QSqlDatabase> db = connection();
    if (!db) {
        logNoConnection(sql);
        return std::nullopt;
    }
    std::unique_ptr<QSqlQuery> query = run(*db, sql, values);
    if (!query) {
        return std::nullopt;
    }
    return ResultSet(std::move(query), sql);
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
    std::optional<ResultSet> result = selectTable(QStringLiteral("select count(*) from user;"));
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
    if (!UpdateDB(QStringLiteral("insert into user(name, password, updatedate) values(?, ?, ?);"),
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
            selectTable(QStringLiteral("select id, password from user where name = ?;"), {name});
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
            !UpdateDB(QStringLiteral("update user set password = ? where id = ?;"), {hash, account.id})) {
            TLOG_ERROR(QStringLiteral("Replacing a clear password by its hash failed"));
        }
    }
    return matches;
}

} // namespace tavlin
