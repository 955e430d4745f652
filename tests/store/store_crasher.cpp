// Saves or deletes one report as the program does and kills itself (SIGKILL, no clean-up) when
// the chosen step is reached, so that a test can start on what a crash leaves.
// Usage: store_crasher <working dir> save|delete <sn> <userid> <step|none>
#include "base/durable.h"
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
    if (!initDB([] { return SettingRead(QStringLiteral("pw")); })) {
        return 1;
    }
    if (action == QLatin1String("save")) {
        const QString path = QStringLiteral("./reports/%1-Name.docx").arg(sn);
        QString error;
        if (!writeNewFile(path, QByteArray("PK document of ") + sn.toLatin1(), &error)) {
            return 1;
        }
        return insertReport({userid, sn, QStringLiteral("2024/01/01 00:00:00"), path, QStringLiteral("p"),
                             QStringLiteral("1")})
                   ? 0
                   : 1;
    }
    return deleteReport(sn, userid).outcome == ReportDeletion::Deleted ? 0 : 1;
}
