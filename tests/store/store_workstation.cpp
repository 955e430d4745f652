// One workstation of the server store, for the tests of numbers claimed by two at once.
// Usage: store_workstation <service> <patient|report> <yyyy-MM-ddTHH:mm:ss> <count>
// Opens the store through the libpq service, prints "ready", waits for a line on standard
// input, then makes <count> numbers with a clock standing at the given time (a wait only moves
// that clock on) and prints them on one line.
#include "base/clock.h"
#include "store/mysqlite.h"
#include "store/numbers.h"
#include "store/records.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

using namespace tavlin;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        return 2;
    }
    DatabaseConfig config;
    config.driver = DatabaseConfig::Driver::Postgresql;
    config.service = QString::fromLocal8Bit(argv[1]);
    if (!openStore(config, [] { return std::optional<QString>(); }).ok) {
        return 1;
    }
    const bool patients = qstrcmp(argv[2], "patient") == 0;
    ManualClock clock(QDateTime::fromString(QString::fromLatin1(argv[3]), Qt::ISODate));
    const int count = QString::fromLatin1(argv[4]).toInt();
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);
    QStringList made;
    for (int i = 0; i < count; ++i) {
        const std::optional<QString> number = patients ? newPatientId(clock) : newReportNumber(clock);
        made << number.value_or(QStringLiteral("failed"));
    }
    std::printf("%s\n", qPrintable(made.join(QLatin1Char(' '))));
    return 0;
}
