#pragma once
// Pieces shared by the login and account page tests: their working directory, and the account
// rows of the database as the tests set and read them.

#include "logcapture.h"
#include "sqliteside.h"
#include "workingdir.h"

#include <QMessageBox>
#include <QtTest>

namespace accounttest {

inline const char* iconName(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Information:
        return "information";
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Question:
        return "question";
    case QMessageBox::NoIcon:
        break;
    }
    return "none";
}

// The working directory of the account tests: the shared one, made current, with a log file
// that takes every level.
struct AccountWork {
    tavlin::test::WorkingDir dir;
    tavlin::test::LogFile log{dir.file(QStringLiteral("test-log.txt"))};

    [[nodiscard]] QString path(const QString& name) const { return dir.file(name); }
    [[nodiscard]] QString db() const { return path(QStringLiteral("info.sqlite")); }
    [[nodiscard]] QString logText() const { return log.text(); }
};

// The `user` rows as (name, password, updatedate), by id.
inline QList<QVariantList> userRows(const QString& db) {
    tavlin::test::SideConnection side(db);
    return side.rows(QStringLiteral("select name, password, updatedate from user order by id"));
}

// Replaces every account by the given rows (name, stored password, updatedate).
inline void setUsers(const QString& db, const QList<QStringList>& rows) {
    tavlin::test::SideConnection side(db);
    QVERIFY(side.exec(QStringLiteral("delete from user")));
    for (const QStringList& row : rows) {
        QVERIFY(side.exec(QStringLiteral("insert into user(name, password, updatedate) values(?, ?, ?)"),
                          {row.value(0), row.value(1), row.value(2)}));
    }
}

// Makes every change of `user` fail, as a full disk or a read-only file would.
inline void blockUserUpdates(const QString& db) {
    tavlin::test::SideConnection side(db);
    QVERIFY(side.exec(QStringLiteral(
        "create trigger keep_users before update on user begin select raise(abort, 'kept'); end")));
}

// Fails the test when any of `secrets` occurs in `text`.
inline void verifyNoSecret(const QString& text, const QStringList& secrets, const char* where) {
    for (const QString& secret : secrets) {
        if (!secret.isEmpty() && text.contains(secret)) {
            QFAIL(qPrintable(QStringLiteral("a password reached %1").arg(QLatin1String(where))));
        }
    }
}

} // namespace accounttest
