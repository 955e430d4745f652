// Recently deleted: a deleted patient or report comes back whole from the trash (rows with
// their ids and every column, document bytes), a crash between the rows and the documents is
// finished at the next start, and old entries are purged. The main cases run on both engines:
// the file, and the throw-away PostgreSQL cluster of scripts/pg-cluster named by
// $TAVLIN_PG_SERVICE (those rows are skipped without it).
#include "base/durable.h"
#include "store/backup.h"
#include "store/documents.h"
#include "store/mysqlite.h"
#include "store/records.h"
#include "store/reports.h"
#include "store/trash.h"
#include "store/workingdata.h"
#include "workingdir.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace tavlin;
using tavlin::test::WorkingDir;

namespace {

const QString kPatient = QStringLiteral("230301101530");
const QString kOther = QStringLiteral("230302111111");
const QDateTime kNow(QDate(2024, 5, 6), QTime(7, 8, 9));
const QString kSqlite = QStringLiteral("sqlite");
const QString kServer = QStringLiteral("postgresql");

QString serverService() {
    return qEnvironmentVariable("TAVLIN_PG_SERVICE");
}

void addDriverRows() {
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << kSqlite;
    QTest::newRow("postgresql") << kServer;
}

// The server's tables dropped through a connection of its own, so that each case starts empty.
bool dropServerTables() {
    const QString name = QStringLiteral("drop-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setConnectOptions(QStringLiteral("service=") + serverService());
        QSqlQuery q(db);
        if (!db.open() || !q.exec(QStringLiteral("set client_min_messages = warning")) ||
            !q.exec(QStringLiteral("drop table if exists customer, report, document, trash, "
                                   "report_score, report_recording, numberclaim;"))) {
            error = db.isOpen() ? q.lastError().text() : db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty()) {
        qWarning("%s", qPrintable(error));
    }
    return error.isEmpty();
}

bool saveReport(const QString& userid, const QString& sn, const QByteArray& bytes) {
    const QString path = QStringLiteral("./reports/%1-Name.docx").arg(sn);
    QString error;
    return writeNewFile(path, bytes, &error) &&
           insertReport({userid, sn, QStringLiteral("2024/01/01 00:00:00"), path, QStringLiteral("p"),
                         QStringLiteral("61.5")}) &&
           keepDocument(sn, userid, path).ok; // on the server its bytes are kept there too
}

// Every row of both tables, every column, the bytes the server keeps of each report and of every
// file under ./reports outside the trash.
QStringList everything() {
    QStringList all;
    for (const QString& sql : {QStringLiteral("SELECT * FROM customer ORDER BY id"),
                               QStringLiteral("SELECT * FROM report ORDER BY id")}) {
        std::optional<ResultSet> rows = selectTable(sql);
        while (rows && rows->next() == ResultSet::Read::Row) {
            QStringList row;
            for (const QVariant& v : rows->row()) {
                row << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            }
            all << row.join(QLatin1Char('|'));
        }
    }
    for (const QString& sn : {QStringLiteral("20240101000000"), QStringLiteral("20240102000000")}) {
        all << sn + QLatin1Char(':') + QString::fromLatin1(serverDocument(sn, kPatient).value_or("<none>"));
    }
    for (const QString& name : QDir(QStringLiteral("reports")).entryList(QDir::Files)) {
        QFile f(QStringLiteral("reports/") + name);
        all << name + QLatin1Char('=') +
                   (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString());
    }
    return all;
}

} // namespace

// Opens the store of `driver` on empty tables with two patients and three reports, or skips the
// row of a server not given.
#define OPEN_STORE(driver)                                                                                   \
    do {                                                                                                     \
        if ((driver) == kServer && serverService().isEmpty()) {                                              \
            QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first");            \
        }                                                                                                    \
        QVERIFY(openFresh(driver));                                                                          \
    } while (false)

class TestTrash : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingDir> m_dir;

    bool openFresh(const QString& driver) {
        if (driver == kSqlite) {
            return true; // init opened the file
        }
        closeDB();
        DatabaseConfig config;
        config.driver = DatabaseConfig::Driver::Postgresql;
        config.service = serverService();
        // The file's documents go with it: the server's records are made anew.
        if (!dropServerTables() || !QDir(QStringLiteral("reports")).removeRecursively() ||
            !QDir().mkpath(QStringLiteral("reports"))) {
            return false;
        }
        if (const StoreOpen opened = openStore(config, [] { return SettingRead(QStringLiteral("pw")); });
            !opened.ok) {
            qWarning("%s", qPrintable(opened.error));
            return false;
        }
        return addRecords();
    }

    static bool addRecords() {
        Patient p{kPatient,
                  QStringLiteral("Wang"),
                  patientSex(),
                  QStringLiteral("29"),
                  QStringLiteral("2023/05/07"),
                  QStringLiteral("2023/03/01"),
                  QString(),
                  QStringLiteral("other")};
        Patient other = p;
        other.userid = kOther;
        return insertPatient(p) && insertPatient(other) &&
               saveReport(kPatient, QStringLiteral("20240101000000"), "first") &&
               saveReport(kPatient, QStringLiteral("20240102000000"), "second") &&
               saveReport(kOther, QStringLiteral("20240103000000"), "other's");
    }

private slots:
    void init() {
        m_dir = std::make_unique<WorkingDir>(QStringList{}, QStringList{QStringLiteral("reports")});
        QVERIFY(m_dir->ready());
        m_dir->atLeave(closeDB);
        QVERIFY(initDB([] { return SettingRead(QStringLiteral("pw")); }));
        QVERIFY(addRecords());
    }
    void cleanup() { m_dir.reset(); }

    // Deleted, listed, restored in one step: everything is as before, nothing left in the trash.
    void deletedThenRestoredComesBackWhole_data() {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("gone"); // files no longer in ./reports while deleted
        for (const QString& driver : {kSqlite, kServer}) {
            QTest::addRow("%s, report", qPrintable(driver))
                << driver << "report" << QStringList{QStringLiteral("20240101000000-Name.docx")};
            QTest::addRow("%s, patient", qPrintable(driver)) << driver << "patient" << QStringList{};
        }
    }
    void deletedThenRestoredComesBackWhole() {
        QFETCH(QString, driver);
        QFETCH(QString, kind);
        QFETCH(QStringList, gone);
        OPEN_STORE(driver);
        const QStringList before = everything();
        const TrashOutcome deleted = kind == QLatin1String("report")
                                         ? trashReport(QStringLiteral("20240101000000"), kPatient, kNow)
                                         : trashPatient(kPatient, kNow);
        QCOMPARE(deleted, TrashOutcome::Done);
        for (const QString& name : gone) {
            QVERIFY(!QFileInfo::exists(QStringLiteral("reports/") + name));
        }
        QVERIFY(everything() != before);
        const std::optional<QList<TrashEntry>> entries = trashEntries();
        QVERIFY(entries && entries->size() == 1);
        QCOMPARE(entries->first().kind, kind);
        QCOMPARE(entries->first().label, QStringLiteral("Wang"));
        QCOMPARE(entries->first().reports, gone.size());
        // A start meanwhile leaves the trash alone (no document is taken for an orphan).
        QCOMPARE(settleTrash(kNow, 30), 0);
        QVERIFY(recoverReports().recovered.isEmpty());

        QCOMPARE(restoreFromTrash(entries->first().id), TrashOutcome::Done);
        QCOMPARE(everything(), before);
        QVERIFY(trashEntries()->isEmpty());
        QVERIFY(QDir(QString::fromLatin1(TRASH_DIR))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    }

    // A document that cannot move stops the deletion with nothing changed; documents moved for
    // a deletion whose rows were never committed (a crash) are put back at the next start.
    void interruptedDeletionIsUndone() {
        const QStringList before = everything();
        {
            QFile blocker(QString::fromLatin1(TRASH_DIR)); // the trash folder's place is taken
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QCOMPARE(trashReport(QStringLiteral("20240101000000"), kPatient, kNow), TrashOutcome::DocumentLocked);
        QVERIFY(QFile::remove(QString::fromLatin1(TRASH_DIR)));
        QCOMPARE(everything(), before);

        const QString folder = QString::fromLatin1(TRASH_DIR) + QStringLiteral("/20240506070809000-report-x");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::rename(QStringLiteral("reports/20240101000000-Name.docx"),
                              folder + QStringLiteral("/20240101000000-Name.docx")));
        QCOMPARE(settleTrash(kNow, 30), 0);
        QVERIFY(recoverReports().recovered.isEmpty());
        QCOMPARE(everything(), before);
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A backup holds the recently deleted too: restored into an empty folder, the entry still
    // comes back whole.
    void backupKeepsTheTrash() {
        const QStringList before = everything();
        QCOMPARE(trashReport(QStringLiteral("20240101000000"), kPatient, kNow), TrashOutcome::Done);
        const BackupResult made = makeBackup(QStringLiteral("out"), kNow);
        QVERIFY2(made.ok, qPrintable(made.error));
        QCOMPARE(made.documents, 3); // two reports and the deleted one
        closeDB();
        WorkingDir empty;
        empty.atLeave(closeDB);
        QVERIFY(restoreBackup(made.archive, kNow).ok);
        QVERIFY(initDB([] { return SettingRead(QStringLiteral("pw")); }));
        QCOMPARE(restoreFromTrash(trashEntries()->first().id), TrashOutcome::Done);
        QCOMPARE(everything(), before);
    }

    // Entries older than the kept days go at a start, with their documents (on the server also
    // the bytes it keeps); newer ones stay.
    void oldEntriesArePurged_data() { addDriverRows(); }
    void oldEntriesArePurged() {
        QFETCH(QString, driver);
        OPEN_STORE(driver);
        QCOMPARE(trashReport(QStringLiteral("20240101000000"), kPatient, kNow.addDays(-31)),
                 TrashOutcome::Done);
        QCOMPARE(trashReport(QStringLiteral("20240102000000"), kPatient, kNow.addDays(-29)),
                 TrashOutcome::Done);
        QCOMPARE(settleTrash(kNow, 30), 1);
        const std::optional<QList<TrashEntry>> left = trashEntries();
        QVERIFY(left && left->size() == 1);
        QCOMPARE(left->first().sn, QStringLiteral("20240102000000"));
        QCOMPARE(QDir(QString::fromLatin1(TRASH_DIR)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        QCOMPARE(serverDocument(QStringLiteral("20240101000000"), kPatient), std::nullopt);
        QCOMPARE(serverDocument(QStringLiteral("20240102000000"), kPatient).has_value(), driver == kServer);
    }
};

QTEST_GUILESS_MAIN(TestTrash)
#include "test_trash.moc"
