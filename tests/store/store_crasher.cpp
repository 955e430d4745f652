// Saves or deletes one report, or restores a backup, as the program does and kills itself
// (SIGKILL, no clean-up) when the chosen step is reached, so that a test can start on what a
// crash leaves.
// Usage: store_crasher <working dir> save|delete <sn> <userid> <step|none>
//        store_crasher <working dir> restore <archive> - <step|none>
//        store_crasher <working dir> writes <first sn> <userid> <count>: saves <count> reports
//        one after another (numbers counting up from <first sn>), as a running program does.
//        store_crasher <working dir> backup <folder> - <step|none>: backs the store up into <folder>.
//        store_crasher <working dir> report|server-report <sn> <userid> <step|none>: stores a new
//        report as a unit (document, row, scores, recording, audit entry) in the file, or on the
//        server of the libpq service $TAVLIN_PG_SERVICE.
#include "base/durable.h"
#include "store/backup.h"
#include "store/mysqlite.h"
#include "store/reports.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstring>

using namespace tavlin;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 6 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        return 2;
    }
    const QString action = QString::fromLatin1(argv[2]);
    const QString sn = QString::fromLatin1(argv[3]);
    const QString userid = QString::fromLatin1(argv[4]);
    static const std::string killAt = argv[5];
    setStepHook([](const char* step) {
        if (killAt == step) {
            std::raise(SIGKILL);
        }
    });
    DatabaseConfig config;
    if (action == QLatin1String("server-report")) {
        config.driver = DatabaseConfig::Driver::Postgresql;
        config.service = qEnvironmentVariable("TAVLIN_PG_SERVICE");
    }
    // A new report needs no account: spares the password hash of "admin".
    const bool report = action.endsWith(QLatin1String("report"));
    if (!openStore(config, [report] {
             return report ? SettingRead() : SettingRead(QStringLiteral("pw"));
         }).ok) {
        return 1;
    }
    const auto save = [&userid](const QString& number) {
        const QString path = QStringLiteral("./reports/%1-Name.docx").arg(number);
        QString error;
        return writeNewFile(path, QByteArray("PK document of ") + number.toLatin1(), &error) &&
               insertReport({userid, number, QStringLiteral("2024/01/01 00:00:00"), path, QStringLiteral("p"),
                             QStringLiteral("1")});
    };
    if (report) {
        const QString path = QStringLiteral("./reports/%1-Name.docx").arg(sn);
        QStringList scores;
        for (int i = 0; i < 17; ++i) {
            scores << QString::number(i);
        }
        QString error;
        return writeNewFile(path, QByteArray("PK document of ") + sn.toLatin1(), &error) &&
                       storeReport({userid, sn, QStringLiteral("2024/01/01 00:00:00"), path,
                                    QStringLiteral("p"), QStringLiteral("1")},
                                   scores, QByteArray("recording"), VisitDetails{QStringLiteral("Crash")},
                                   {Action::ReportMade, QStringLiteral("p")})
                   ? 0
                   : 1;
    }
    if (action == QLatin1String("backup")) {
        return makeBackup(sn, QDateTime::currentDateTime()).ok ? 0 : 1;
    }
    if (action == QLatin1String("restore")) {
        return restoreBackup(QString::fromLocal8Bit(argv[3]), QDateTime::currentDateTime()).ok ? 0 : 1;
    }
    if (action == QLatin1String("save")) {
        return save(sn) ? 0 : 1;
    }
    if (action == QLatin1String("writes")) {
        const qlonglong first = sn.toLongLong();
        for (qlonglong i = 0; i < QString::fromLatin1(argv[5]).toLongLong(); ++i) {
            if (!save(QString::number(first + i))) {
                return 1;
            }
        }
        return 0;
    }
    return deleteReport(sn, userid).outcome == ReportDeletion::Deleted ? 0 : 1;
}
