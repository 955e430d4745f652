#pragma once
// A second look at a SQLite database file from the tests: a connection of its own that sees
// only what was committed, and another process that holds a lock on the file.

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

namespace tavlin::test {

// A connection of its own on `path`: what it reads is what the store has committed.
class SideConnection {
public:
    explicit SideConnection(const QString& path)
        : m_name(QStringLiteral("side-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~SideConnection() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    SideConnection(const SideConnection&) = delete;
    SideConnection& operator=(const SideConnection&) = delete;

    bool exec(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.prepare(sql);
        for (const QVariant& v : values) {
            q.addBindValue(v);
        }
        return q.exec();
    }
    // All rows of a query, every value as it came from the engine.
    QList<QVariantList> rows(const QString& sql, const QVariantList& values = {}) {
        QList<QVariantList> out;
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.prepare(sql);
        for (const QVariant& v : values) {
            q.addBindValue(v);
        }
        if (!q.exec()) {
            return out;
        }
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i) {
                row << q.value(i);
            }
            out << row;
        }
        return out;
    }

private:
    QString m_name;
};

// Another process (store_locker) that holds a lock on a database file until released.
// `mode` "exclusive" keeps readers out as well, "write" only other writers.
class Locker {
public:
    Locker(const QString& program, const QString& dbPath, const QString& mode = QStringLiteral("exclusive")) {
        m_process.start(program, {dbPath, mode});
        m_process.waitForReadyRead(10000);
        m_locked = m_process.readAll().startsWith("locked");
    }
    ~Locker() { release(); }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;
    [[nodiscard]] bool locked() const { return m_locked; }
    void release() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("\n");
            m_process.closeWriteChannel();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
    bool m_locked = false;
};

} // namespace tavlin::test
