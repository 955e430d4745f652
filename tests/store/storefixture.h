#pragma once
// Shared pieces of the store tests: a log file that takes every level, and a second
// connection to the same file that sees only what was committed.

#include "base/log.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <utility>

namespace storetest {

// Routes the log (every level, DEBUG included) into `path` while alive.
class LogFile {
public:
    explicit LogFile(QString path) : m_path(std::move(path)) {
        tavlin::log::open(m_path);
        tavlin::log::setThreshold(tavlin::log::Level::Debug);
    }
    ~LogFile() {
        tavlin::log::close();
        tavlin::log::setThreshold(tavlin::log::Level::Warning);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    [[nodiscard]] QString text() const {
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    [[nodiscard]] QStringList errorLines() const {
        QStringList out;
        for (const QString& line : text().split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String(" - ERROR: "))) {
                out << line;
            }
        }
        return out;
    }

private:
    QString m_path;
};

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

} // namespace storetest
