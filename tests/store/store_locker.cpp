// Holds an exclusive lock on a database file from another process: prints "locked" once the
// lock is held and keeps it until a line arrives on standard input (or 60 s pass).
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <poll.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        return 2;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    if (!db.open()) {
        return 1;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    pollfd in{0, POLLIN, 0};
    poll(&in, 1, 60000);
    q.exec(QStringLiteral("ROLLBACK"));
    return 0;
}
