// Backup and restore of the file store with real SQLite files, real documents and real zip
// archives; the writes during a backup come from another process, and so do restores killed
// at a chosen step.
#include "base/durable.h"
#include "config/config.h"
#include "config/localsettings.h"
#include "logcapture.h"
#include "store/backup.h"
#include "store/mysqlite.h"
#include "store/reports.h"
#include "workingdir.h"
#include "zipfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <map>
#include <memory>

using namespace tavlin;
using tavlin::test::WorkingDir;
using tavlin::test::ZipFiles;

namespace {

const QString kPatient = QStringLiteral("230301101530");
const QDateTime kTime(QDate(2024, 5, 6), QTime(7, 8, 9));

bool openStoreHere() {
    return initDB([] { return SettingRead(QStringLiteral("pw")); });
}

bool saveReport(const QString& sn, const QByteArray& bytes) {
    const QString path = QStringLiteral("./reports/%1-Name.docx").arg(sn);
    QString error;
    return writeNewFile(path, bytes, &error) &&
           insertReport({kPatient, sn, QStringLiteral("2024/01/01 00:00:00"), path, QStringLiteral("p"),
                         QStringLiteral("1")});
}

// Every report row (all columns) with its document's bytes, by report number.
std::map<QString, QStringList> reportsWithDocuments() {
    std::map<QString, QStringList> rows;
    std::optional<ResultSet> result = selectTable(
        QStringLiteral("SELECT id, userid, sn, reportdate, filepath, project, score FROM report"));
    while (result && result->next() == ResultSet::Read::Row) {
        QStringList row;
        for (const QVariant& value : result->row()) {
            row << value.toString();
        }
        QFile doc(result->value(4).toString());
        row << (doc.open(QIODevice::ReadOnly) ? QString::fromLatin1(doc.readAll().toHex())
                                              : QStringLiteral("<none>"));
        rows[result->value(2).toString()] = row;
    }
    return rows;
}

// Relative path -> SHA-256 of every file under the working directory (the lock and log aside).
std::map<QString, QByteArray> snapshot() {
    std::map<QString, QByteArray> files;
    QDirIterator it(QStringLiteral("."), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        QFile file(path);
        files[path] = file.open(QIODevice::ReadOnly)
                          ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                          : QByteArray("<unreadable>");
    }
    return files;
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingDir> m_dir;

    QString goodArchive() {
        const BackupResult made = makeBackup(QStringLiteral("out"), kTime);
        return made.ok ? made.archive : QString();
    }

private slots:
    void init() {
        m_dir = std::make_unique<WorkingDir>(QStringList{}, QStringList{QStringLiteral("reports")});
        QVERIFY(m_dir->ready());
        m_dir->atLeave(closeDB);
        QVERIFY(openStoreHere());
    }
    void cleanup() { m_dir.reset(); }

    // A backup taken while another process keeps saving reports, restored into an empty working
    // directory: every report of the copy is there with its document's very bytes, and every
    // report saved before the backup began is in it.
    void backupDuringWritesRestoresWhole() {
        for (int i = 0; i < 20; ++i) {
            QVERIFY(
                saveReport(QString::number(20230101000000LL + i), QByteArray(1000 + i, char('a' + i % 26))));
        }
        const auto before = reportsWithDocuments();
        QProcess writer;
        writer.start(QStringLiteral(STORE_CRASHER),
                     {m_dir->path(), QStringLiteral("writes"), QStringLiteral("20240101000000"), kPatient,
                      QStringLiteral("400")});
        QVERIFY(writer.waitForStarted());
        // Wait until the writer is under way.
        QTRY_VERIFY_WITH_TIMEOUT(reportsWithDocuments().size() > before.size() + 5, 20000);
        const BackupResult made = makeBackup(QStringLiteral("out"), kTime);
        QVERIFY2(made.ok, qPrintable(made.error));
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitCode(), 0);
        QCOMPARE(QFileInfo(made.archive).fileName(), QStringLiteral("tavlin-backup-20240506-070809.zip"));
        QVERIFY(made.missing.isEmpty());
        const auto source = reportsWithDocuments();
        closeDB();

        WorkingDir empty;
        QVERIFY(empty.ready());
        empty.atLeave(closeDB);
        const RestoreResult restored = restoreBackup(made.archive, kTime);
        QVERIFY2(restored.ok, qPrintable(restored.error));
        QVERIFY(openStoreHere());
        const auto back = reportsWithDocuments();
        QCOMPARE(int(back.size()), made.documents);
        QVERIFY(back.size() > before.size() && back.size() <= source.size());
        for (const auto& [sn, row] : back) {
            QVERIFY2(source.count(sn) && source.at(sn) == row, qPrintable(sn));
        }
        for (const auto& [sn, row] : before) {
            QVERIFY(back.count(sn) && back.at(sn) == row);
        }
    }

    // A restore sets the current data aside whole, and the restored data is the archive's.
    void restoreSetsCurrentDataAside() {
        QVERIFY(saveReport(QStringLiteral("20230101000000"), "first"));
        const QString archive = goodArchive();
        QVERIFY(!archive.isEmpty());
        QVERIFY(saveReport(QStringLiteral("20230202000000"), "second"));
        const auto current = reportsWithDocuments();
        const RestoreResult restored = restoreBackup(archive, kTime);
        QVERIFY2(restored.ok, qPrintable(restored.error));
        QVERIFY(openStoreHere());
        QCOMPARE(int(reportsWithDocuments().size()), 1);
        closeDB();
        QVERIFY(QDir::setCurrent(restored.asideFolder));
        QVERIFY(openStoreHere());
        QVERIFY(reportsWithDocuments() == current);
        closeDB();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    // A damaged archive is refused before anything is touched: the files of the working
    // directory are the same afterwards and the store opens on them as before.
    void damagedArchiveChangesNothing_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut short") << "truncate";
        QTest::newRow("document bytes changed") << "document";
        QTest::newRow("a row count changed") << "manifest";
        QTest::newRow("database damaged") << "database";
        QTest::newRow("entry outside the reports") << "escape";
        QTest::newRow("not a zip file") << "text";
    }
    void damagedArchiveChangesNothing() {
        QFETCH(QString, damage);
        QVERIFY(saveReport(QStringLiteral("20230101000000"), QByteArray(5000, 'x')));
        const QString archive = goodArchive();
        QVERIFY(!archive.isEmpty());
        std::optional<ZipFiles> files = test::readZipFile(archive);
        QVERIFY(files);
        QFile::remove(archive);
        for (auto& [name, bytes] : *files) {
            if (damage == QLatin1String("document") && name.startsWith(QLatin1String("reports/"))) {
                bytes[100] = 'y';
            } else if (damage == QLatin1String("manifest") && name == QLatin1String("manifest.json")) {
                bytes.replace("\"report\": 1", "\"report\": 2");
            } else if (damage == QLatin1String("database") && name == QLatin1String("info.sqlite")) {
                bytes.truncate(bytes.size() / 2);
            } else if (damage == QLatin1String("escape") && name.startsWith(QLatin1String("reports/"))) {
                name = QStringLiteral("reports/../../escaped.docx");
            }
        }
        QVERIFY(test::writeZipFile(archive, *files));
        if (damage == QLatin1String("truncate")) {
            QFile f(archive);
            QVERIFY(f.resize(f.size() / 2));
        } else if (damage == QLatin1String("text")) {
            QFile f(archive);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("not an archive");
        }
        const auto rows = reportsWithDocuments();
        closeDB();
        const auto before = snapshot();
        QVERIFY(openStoreHere());

        const RestoreResult restored = restoreBackup(archive, kTime);
        QVERIFY(!restored.ok);
        QVERIFY(!restored.error.isEmpty());
        closeDB();
        QVERIFY(snapshot() == before);
        QVERIFY(!QFileInfo::exists(m_dir->file(QStringLiteral("../escaped.docx"))));
        QVERIFY(openStoreHere());
        QVERIFY(reportsWithDocuments() == rows);
    }

    // A restore killed at any of its steps, before the restored data stands, leaves the current
    // data as it was once the store opens again; killed after, the restored data stands.
    void killedRestore_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("restored");
        QTest::newRow("marked") << "restore-marked" << false;
        QTest::newRow("current data aside") << "restore-set-aside" << false;
        QTest::newRow("database placed") << "restore-database-placed" << false;
        QTest::newRow("all placed") << "restore-placed" << false;
        QTest::newRow("not killed") << "none" << true;
    }
    void killedRestore() {
        QFETCH(QString, step);
        QFETCH(bool, restored);
        QVERIFY(saveReport(QStringLiteral("20230101000000"), "first"));
        const QString archive = goodArchive();
        QVERIFY(!archive.isEmpty());
        const auto archived = reportsWithDocuments();
        QVERIFY(saveReport(QStringLiteral("20230202000000"), "second"));
        const auto current = reportsWithDocuments();
        closeDB();
        const auto before = snapshot();

        QProcess child;
        child.start(QStringLiteral(STORE_CRASHER),
                    {m_dir->path(), QStringLiteral("restore"), archive, QStringLiteral("-"), step});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus() == QProcess::CrashExit, !restored);
        QVERIFY(openStoreHere());
        QVERIFY(reportsWithDocuments() == (restored ? archived : current));
        if (!restored) {
            closeDB();
            QVERIFY(snapshot() == before);
        }
    }

    // Into a working directory without documents: killed with everything placed, the start
    // finds the data as it was, with no restored documents left without their rows.
    void killedRestoreIntoEmptyFolder() {
        QVERIFY(saveReport(QStringLiteral("20230101000000"), "first"));
        const QString archive = goodArchive();
        QVERIFY(!archive.isEmpty());
        closeDB();
        WorkingDir empty;
        QVERIFY(empty.ready());
        empty.atLeave(closeDB);
        QProcess child;
        child.start(QStringLiteral(STORE_CRASHER), {empty.path(), QStringLiteral("restore"), archive,
                                                    QStringLiteral("-"), QStringLiteral("restore-placed")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFileInfo::exists(empty.file(QStringLiteral("reports/20230101000000-Name.docx"))));
        QVERIFY(openStoreHere());
        QVERIFY(reportsWithDocuments().empty());
        QVERIFY(!QFileInfo::exists(empty.file(QStringLiteral("reports"))));
    }

    // A backup killed once its work folder holds the copy and the archive leaves it hidden in
    // the chosen folder; the next backup there removes it and says so, but never the work
    // folder of a backup that is still running.
    void killedBackupLeftoverRemoved_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("work folder made") << "backup-started";
        QTest::newRow("archive written") << "backup-archive-written";
    }
    void killedBackupLeftoverRemoved() {
        QFETCH(QString, step);
        QVERIFY(saveReport(QStringLiteral("20230101000000"), "doc"));
        QProcess child;
        child.start(QStringLiteral(STORE_CRASHER), {m_dir->path(), QStringLiteral("backup"),
                                                    QStringLiteral("out"), QStringLiteral("-"), step});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QDir out(QStringLiteral("out"));
        const QStringList left =
            out.entryList({QStringLiteral(".tavlin-backup-*")}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(left.size(), 1);
        if (step == QLatin1String("backup-archive-written")) {
            QVERIFY(QFileInfo::exists(out.filePath(left.first() + QStringLiteral("/info.sqlite"))));
            QVERIFY(QFileInfo::exists(out.filePath(left.first() + QStringLiteral("/archive.zip"))));
        }
        // A backup of this process under way in the same folder.
        QVERIFY(out.mkdir(QStringLiteral(".tavlin-backup-running")));
        QLockFile running(out.filePath(QStringLiteral(".tavlin-backup-running/owner.lock")));
        QVERIFY(running.tryLock(0));

        const test::LogCapture captured(log::Level::Warning);
        const BackupResult made = makeBackup(QStringLiteral("out"), kTime);
        QVERIFY2(made.ok, qPrintable(made.error));
        QCOMPARE(out.entryList({QStringLiteral(".tavlin-backup-*")}, QDir::Dirs | QDir::Hidden),
                 QStringList{QStringLiteral(".tavlin-backup-running")});
        QCOMPARE(captured.at({QStringLiteral("WARNING")})
                     .filter(QStringLiteral("interrupted backup removed"))
                     .size(),
                 1);
        QVERIFY(captured.at({QStringLiteral("WARNING")}).join(QLatin1Char('\n')).contains(left.first()));
    }

    // The daily folder: the one chosen on the backup page, else config.ini's, else ./backup.
    void dailyBackupFolderChoice() {
        QCOMPARE(dailyBackupFolder().path, m_dir->file(QString::fromLatin1(BACKUP_DIR)));
        QCOMPARE(dailyBackupFolder().source, BackupFolder::Source::Default);
        QFile ini(QStringLiteral("config.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[System]\nCOM =\ninfo = x\n[Backup]\nFolder = elsewhere/daily\n");
        ini.close();
        QVERIFY(loadConfigFile().ok);
        QCOMPARE(dailyBackupFolder().path, m_dir->file(QStringLiteral("elsewhere/daily")));
        QCOMPARE(dailyBackupFolder().source, BackupFolder::Source::Config);
        QString error;
        QVERIFY(setChosenBackupFolder(QStringLiteral("/tmp/50%off"), &error));
        QCOMPARE(dailyBackupFolder().path, QStringLiteral("/tmp/50%off"));
        QCOMPARE(dailyBackupFolder().source, BackupFolder::Source::Page);
        QVERIFY(setChosenBackupFolder(QString(), &error));
        QCOMPARE(dailyBackupFolder().source, BackupFolder::Source::Config);
        const BackupResult made = backupIfDue(kTime, 3);
        QVERIFY2(made.ok, qPrintable(made.error));
        QCOMPARE(QFileInfo(made.archive).absolutePath(), m_dir->file(QStringLiteral("elsewhere/daily")));
        QVERIFY(!loadConfigFile(QStringLiteral("missing.ini")).ok); // the cases after see no config.ini
    }

    // A document a report names that is gone: the backup goes on and the log names the report's
    // number, never the patient.
    void missingDocumentIsLoggedByNumber() {
        QVERIFY(saveReport(QStringLiteral("20230101000000"), "doc"));
        QVERIFY(saveReport(QStringLiteral("20230102000000"), "doc"));
        QVERIFY(QFile::remove(QStringLiteral("reports/20230102000000-Name.docx")));
        const test::LogCapture log;
        const BackupResult made = backupIfDue(kTime, 3);
        QVERIFY2(made.ok, qPrintable(made.error));
        QCOMPARE(made.missing.size(), 1);
        QCOMPARE(log.at({QStringLiteral("WARNING")}),
                 QStringList{QStringLiteral(
                     "WARNING: Backup: document 20230102000000-\u2026.docx named by a report is missing")});
        QCOMPARE(test::linesNaming(log.lines(), {QStringLiteral("Name")}), QStringList());
    }

    // One automatic backup a day, and only the newest `keep` archives stay.
    void dailyBackupKeepsTheNewest() {
        QVERIFY(saveReport(QStringLiteral("20230101000000"), "doc"));
        QDateTime day = kTime;
        for (int i = 0; i < 4; ++i, day = day.addDays(1)) {
            const BackupResult first = backupIfDue(day, 3);
            QVERIFY2(first.ok && !first.archive.isEmpty(), qPrintable(first.error));
            const BackupResult again = backupIfDue(day.addSecs(60), 3);
            QVERIFY(again.ok && again.archive.isEmpty());
        }
        QCOMPARE(QDir(QString::fromLatin1(BACKUP_DIR)).entryList(QDir::Files),
                 (QStringList{QStringLiteral("tavlin-backup-20240507-070809.zip"),
                              QStringLiteral("tavlin-backup-20240508-070809.zip"),
                              QStringLiteral("tavlin-backup-20240509-070809.zip")}));
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
