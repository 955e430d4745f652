// Holds a lock on a database file from another process: prints "locked" once the lock is held
// and keeps it until a line arrives on standard input (or 60 s pass).
// Usage: store_locker <file> [exclusive|write]. "exclusive" (the default) keeps readers out
// too; "write" lets them read and keeps only other writers out.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <poll.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        return 2;
    }
    const bool writeOnly = argc == 3 && qstrcmp(argv[2], "write") == 0;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    if (!db.open()) {
        return 1;
    }
    QSqlQuery q(db);
    if (!q.exec(writeOnly ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN EXCLUSIVE"))) {
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    pollfd in{0, POLLIN, 0};
    poll(&in, 1, 60000);
    q.exec(QStringLiteral("ROLLBACK"));
    return 0;
}
