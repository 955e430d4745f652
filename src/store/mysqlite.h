#pragma once
// mySqlite: the one database connection of the process and the few operations the pages use.
// Every value is bound to a positional placeholder; only statement texts reach the log.

#include "base/setting.h"
#include "config/database.h"
#include "store/password.h"
#include "store/schema.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class QSqlQuery;

namespace tavlin {

inline constexpr char DBNAME[] = "info.sqlite";

// An open, forward-only query result. From the file rows are fetched one at a time as the
// caller advances; from the server the result arrives whole, so that other statements may run
// before it is read to the end. Destroying the result releases the statement.
class ResultSet {
public:
    enum class Read { Row, End, Failed };

    explicit ResultSet(std::unique_ptr<QSqlQuery> query, QString sql);
    ResultSet(ResultSet&&) noexcept;
    ResultSet& operator=(ResultSet&&) noexcept;
    ~ResultSet();

    // Fetches the next row. `Failed` (logged here) when the engine could not read it.
    Read next();
    // The row last fetched: TEXT as QString, INTEGER as qlonglong, NULL as an invalid QVariant.
    [[nodiscard]] const QVariantList& row() const { return m_row; }
    [[nodiscard]] QVariant value(int column) const { return m_row.value(column); }

private:
    std::unique_ptr<QSqlQuery> m_query;
    QString m_sql;
    QVariantList m_row;
    int m_columns = -1;
};

// The initial password of "admin" with, when there is none, the reason for the log: the
// configuration's `configSetting("Account", "InitialPassword")` fits as it is.
using InitialPasswordSource = std::function<SettingRead()>;

struct StoreOpen {
    bool ok = false;
    QString error; // for the log: which database, and why it cannot be used
    // Set when the schema's version stopped the opening (newer than this program knows, or
    // older and this server role may not bring it up to date): the operator is told.
    std::optional<SchemaState> schema;
};

// Opens the store `config` chooses: the SQLite file (exactly as initDB), or the PostgreSQL
// server, with the same tables, brought up to date by the schema's steps (store/schema.h). A
// server that cannot be reached fails within the configured connect timeout, with an error
// naming the server and the cause. A schema newer than this program knows is not written to.
StoreOpen openStore(const DatabaseConfig& config, const InitialPasswordSource& initialPassword);

// True while the open store is a PostgreSQL server (several workstations share it).
bool onServer();
// True while the server could not be reached by the last try (a lost connection that could
// not be opened again); the next statement tries again.
bool serverUnreachable();

// True while no store is open at all (closed, or never opened): every statement fails then.
// A server connection that was lost is not closed in this sense (the next statement tries it).
bool storeClosed();

// Opens (or creates) the database, brings its schema up to date and makes sure an account exists.
// False when the connection cannot open, the file is not a database or the account count
// cannot be read. `initialPassword` is asked when the account table is empty, and when accounts
// of an earlier installation get their roles (one still on it must change it).
bool initDB(const InitialPasswordSource& initialPassword, const QString& path = QString::fromLatin1(DBNAME));

// Closes the connection (tests, and the end of the process); any batch not committed is dropped.
void closeDB();
bool isDBOpen();

// The engine's own handle of the open connection (for the file: `sqlite3*`, named "sqlite3*"),
// for what Qt's driver does not offer, such as the online backup; invalid when closed.
QVariant driverHandle();

// Runs one changing statement and commits it, together with any pending batch statements.
// True exactly when the change is stored (also when no row was affected).
bool UpdateDB(const QString& sql, const QVariantList& values = {});

// As UpdateDB, giving the number of rows the statement changed; nothing when it failed.
std::optional<int> UpdateDBRows(const QString& sql, const QVariantList& values = {});

// Runs one changing statement once for each row of values, all in one transaction: either
// every row is stored or none. False on the first failure (logged).
bool UpdateDBMany(const QString& sql, const QList<QVariantList>& rows);

// The LIKE pattern "%text%" for a substring search: "%" and "_" in `text` keep their wildcard
// meaning and every other character is itself on both engines (PostgreSQL's default escape
// character, the backslash, is doubled there).
QString likeContaining(const QString& text);

// Runs one query; nothing when it fails. An empty match is an empty result, not nothing.
std::optional<ResultSet> selectTable(const QString& sql, const QVariantList& values = {});

// Whether the query finds at least one row; nothing when it fails.
std::optional<bool> anyRow(const QString& sql, const QVariantList& values = {});

// Runs several changing statements, each with its values, in one transaction: all are stored
// or none. False on the first failure (logged). After statement i has run (uncommitted) the
// step `steps[i]` is reached, when given (see stepReached).
bool UpdateDBTogether(const QList<std::pair<QString, QVariantList>>& statements,
                      const QList<const char*>& steps = {});

// Runs one fixed statement inside the pending batch, without committing.
bool UpdateDBBatch(const QString& sql);
// Commits what the batch statements did (true when there was nothing to commit).
bool UpdateDBBatchCommit();

// Creates the account "admin" when `user` is empty. False when the count cannot be read.
// With no usable initial password no account is made, and the log says why.
bool checkRoot(const InitialPasswordSource& initialPassword);

// Whether any account exists; nothing when the lookup fails. No account means nobody can log
// in: the initial password was missing or refused when the database was opened.
std::optional<bool> anyAccountExists();

// Number of accounts named `name` whose password matches; nothing when the lookup fails.
// A matching clear password left by an earlier installation is replaced by its hash; that
// includes the empty clear password, which the empty password matches.
std::optional<int> checkUser(const QString& name, const QString& password);

// Local time stamp "yyyy/MM/dd HH:mm:ss" as stored in `updatedate` and `reportdate`.
QString timeStamp(const QDateTime& time);

} // namespace tavlin
