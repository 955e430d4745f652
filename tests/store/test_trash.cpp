// Recently deleted: a deleted patient or report comes back whole from the trash (rows with
// their ids and every column, document bytes, scores and recording), a crash between the rows and the
// documents is finished at the next start, and old entries are purged. The main cases run on both engines:
// the file, and the throw-away PostgreSQL cluster of scripts/pg-cluster named by
// $TAVLIN_PG_SERVICE (those rows are skipped without it).
#include "base/durable.h"
#include "logcapture.h"
#include "store/backup.h"
#include "store/documents.h"
#include "store/mysqlite.h"
#include "store/records.h"
#include "store/reports.h"
#include "store/scores.h"
#include "store/trash.h"
#include "store/visits.h"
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
const QString kScored = QStringLiteral("20240101000000"); // the report with scores and a recording
const QByteArray kRecording = QByteArray("\x00\x01\xfe\xffrec\x00", 8);

QStringList scoreTexts(const QString& mark) {
    QStringList texts;
    for (qsizetype i = 0; i < scoreColumns().size(); ++i) {
        texts << QStringLiteral("%1.%2").arg(mark).arg(i);
    }
    return texts;
}

QString serverService() {
    return qEnvironmentVariable("TAVLIN_PG_SERVICE");
}

void addDriverRows() {
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << kSqlite;
    QTest::newRow("postgresql") << kServer;
}

// Runs the statements through a connection of its own to the file of the working directory or
// to the server, up to the first that fails; its error, empty when all worked.
QString runAside(const QString& driver, const QStringList& statements) {
    const QString name = QStringLiteral("aside-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        const bool server = driver == kServer;
        QSqlDatabase db =
            QSqlDatabase::addDatabase(server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        if (server) {
            db.setConnectOptions(QStringLiteral("service=") + serverService());
        } else {
            db.setDatabaseName(QString::fromLatin1(DBNAME));
        }
        if (!db.open()) {
            error = db.lastError().text();
        }
        QSqlQuery q(db);
        for (const QString& sql : statements) {
            if (error.isEmpty() && !q.exec(sql)) {
                error = q.lastError().text() + QStringLiteral(" (") + sql + QLatin1Char(')');
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

// The server's tables dropped, so that each case starts empty.
bool dropServerTables() {
    const QString error = runAside(
        kServer, {QStringLiteral("set client_min_messages = warning"),
                  QStringLiteral("drop table if exists schema_version, customer, report, document, trash, "
                                 "report_score, report_recording, report_visit, numberclaim;")});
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

QString hexOrNone(const std::optional<QByteArray>& bytes) {
    return bytes ? QString::fromLatin1(bytes->toHex()) : QStringLiteral("<none>");
}

// Every row of both tables and of the scores, every column, the recording and the bytes the
// server keeps of each report, and those of every file under ./reports outside the trash.
QStringList everything() {
    QStringList all;
    for (const QString& sql : {QStringLiteral("SELECT * FROM customer ORDER BY id"),
                               QStringLiteral("SELECT * FROM report ORDER BY id"),
                               QStringLiteral("SELECT * FROM report_score ORDER BY sn, userid")}) {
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
        const StoredRecording kept = reportRecording(sn, kPatient);
        all << sn + QStringLiteral(" recording:") +
                   (kept.ok ? hexOrNone(kept.recording) : QStringLiteral("<failed>"));
    }
    for (const QString& name : QDir(QStringLiteral("reports")).entryList(QDir::Files)) {
        QFile f(QStringLiteral("reports/") + name);
        all << name + QLatin1Char('=') +
                   (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString());
    }
    return all;
}

// The score texts and the recording kept of one report, "<none>" for what is absent.
QString extras(const QString& sn, const QString& userid) {
    std::optional<ResultSet> scores =
        selectTable(QStringLiteral("SELECT %1 FROM report_score WHERE sn = ? AND userid = ?")
                        .arg(scoreColumns().join(QStringLiteral(", "))),
                    {sn, userid});
    const std::optional<QStringList> texts =
        scores && scores->next() == ResultSet::Read::Row ? scoreTextsAt(scores->row(), 0) : std::nullopt;
    const StoredRecording kept = reportRecording(sn, userid);
    const StoredVisit visit = reportVisit(sn, userid);
    return (texts ? texts->join(QLatin1Char(',')) : QStringLiteral("<none>")) + QLatin1Char('|') +
           (kept.ok ? hexOrNone(kept.recording) : QStringLiteral("<failed>")) + QLatin1Char('|') +
           (!visit.ok     ? QStringLiteral("<failed>")
            : visit.visit ? visit.visit->age + QLatin1Char(' ') + visit.visit->checkdate
                          : QStringLiteral("<none>"));
}

// The visit kept with the scored report: made at 29 on its check date.
const QString kScoredVisit = QStringLiteral("29 2023/05/07");

QString extrasOf(const QStringList& texts, const std::optional<QByteArray>& recording,
                 const QString& visit = QStringLiteral("<none>")) {
    return texts.join(QLatin1Char(',')) + QLatin1Char('|') + hexOrNone(recording) + QLatin1Char('|') + visit;
}

const QString kNoExtras = QStringLiteral("<none>|<none>|<none>");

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
        return insertPatient(p) && insertPatient(other) && saveReport(kPatient, kScored, "first") &&
               storeScores(kScored, kPatient, scoreTexts("a")) &&
               storeRecording(kScored, kPatient, kRecording) &&
               storeVisit(kScored, kPatient,
                          {QStringLiteral("Wang"), patientSex(), QStringLiteral("29"),
                           QStringLiteral("2023/05/07"), QStringLiteral("2023/03/01"), QString(),
                           QStringLiteral("other")}) &&
               saveReport(kPatient, QStringLiteral("20240102000000"), "second") &&
               saveReport(kOther, QStringLiteral("20240103000000"), "other's") &&
               storeScores(QStringLiteral("20240103000000"), kOther, scoreTexts("o"));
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
        const TrashOutcome deleted = kind == QLatin1String("report") ? trashReport(kScored, kPatient, kNow)
                                                                     : trashPatient(kPatient, kNow);
        QCOMPARE(deleted, TrashOutcome::Done);
        // Scores and recording stay stored while the report is in the trash.
        QCOMPARE(extras(kScored, kPatient), extrasOf(scoreTexts("a"), kRecording, kScoredVisit));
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
        const QString empty = QString::fromLatin1(TRASH_DIR) + QStringLiteral("/20240506070810000-report-y");
        QVERIFY(QDir().mkpath(empty));
        const test::LogCapture log;
        QCOMPARE(settleTrash(kNow, 30), 0);
        QVERIFY(recoverReports().recovered.isEmpty());
        QCOMPARE(everything(), before);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(empty));
        // The documents put back by report number; the empty folder says so.
        QCOMPARE(
            log.at({QStringLiteral("WARNING")}),
            (QStringList{
                QStringLiteral("WARNING: Interrupted deletion undone: 20240101000000-\u2026.docx put back"),
                QStringLiteral("WARNING: Interrupted deletion undone: trash folder "
                               "20240506070810000-report-y held no document and is removed")}));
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

    // Entries older than the kept days go at a start, with their documents, scores and recording
    // (on the server also the document bytes it keeps); newer ones stay whole.
    void oldEntriesArePurged_data() { addDriverRows(); }
    void oldEntriesArePurged() {
        QFETCH(QString, driver);
        OPEN_STORE(driver);
        const QString newer = QStringLiteral("20240102000000");
        QVERIFY(storeScores(newer, kPatient, scoreTexts("n")) && storeRecording(newer, kPatient, "newer"));
        QCOMPARE(trashReport(kScored, kPatient, kNow.addDays(-31)), TrashOutcome::Done);
        QCOMPARE(trashReport(QStringLiteral("20240102000000"), kPatient, kNow.addDays(-29)),
                 TrashOutcome::Done);
        QCOMPARE(settleTrash(kNow, 30), 1);
        const std::optional<QList<TrashEntry>> left = trashEntries();
        QVERIFY(left && left->size() == 1);
        QCOMPARE(left->first().sn, QStringLiteral("20240102000000"));
        QCOMPARE(QDir(QString::fromLatin1(TRASH_DIR)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        QCOMPARE(serverDocument(QStringLiteral("20240101000000"), kPatient), std::nullopt);
        QCOMPARE(serverDocument(QStringLiteral("20240102000000"), kPatient).has_value(), driver == kServer);
        QCOMPARE(extras(kScored, kPatient), kNoExtras);
        QCOMPARE(extras(newer, kPatient), extrasOf(scoreTexts("n"), "newer"));
        QCOMPARE(extras(QStringLiteral("20240103000000"), kOther), extrasOf(scoreTexts("o"), std::nullopt));
    }

    // A report made again keeps the document it replaces under Recently deleted: the entry lists
    // it, restoring it puts it back (on the server also its bytes there) and keeps the document
    // made again in turn; an entry whose document was not replaced after all is dropped.
    void replacedDocumentKeptAndRestored_data() { addDriverRows(); }
    void replacedDocumentKeptAndRestored() {
        QFETCH(QString, driver);
        OPEN_STORE(driver);
        const QString filepath = QStringLiteral("./reports/20240101000000-Name.docx");
        const auto content = [&filepath] {
            QFile file(filepath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
        };
        const KeptDocument kept = trashReplacedDocument(kScored, kPatient, filepath, kNow);
        QCOMPARE(kept.outcome, TrashOutcome::Done);
        QCOMPARE(content(), QByteArray("first")); // a copy: the report stays readable meanwhile
        QString error;
        QVERIFY(QFile::remove(filepath) && writeNewFile(filepath, "made again", &error));
        QVERIFY(keepDocument(kScored, kPatient, filepath).ok);

        std::optional<QList<TrashEntry>> entries = trashEntries();
        QVERIFY(entries && entries->size() == 1);
        QCOMPARE(entries->first().kind, QStringLiteral("document"));
        QCOMPARE(entries->first().sn, kScored);
        QCOMPARE(entries->first().id, kept.id);
        QCOMPARE(entries->first().label, QStringLiteral("Wang"));
        // A start meanwhile neither moves the document nor takes the kept copy for an orphan.
        QCOMPARE(settleTrash(kNow, 30), 0);
        QVERIFY(recoverReports().recovered.isEmpty());
        QCOMPARE(content(), QByteArray("made again"));

        QCOMPARE(restoreFromTrash(kept.id), TrashOutcome::Done);
        QCOMPARE(content(), QByteArray("first"));
        QCOMPARE(serverDocument(kScored, kPatient).value_or("first"), QByteArray("first"));
        entries = trashEntries();
        QVERIFY(entries && entries->size() == 1);
        QCOMPARE(entries->first().kind, QStringLiteral("document"));
        QCOMPARE(restoreFromTrash(entries->first().id), TrashOutcome::Done);
        QCOMPARE(content(), QByteArray("made again"));
        QCOMPARE(trashEntries()->size(), 1);
        // The scores, recording and visit of the report are untouched throughout.
        QCOMPARE(extras(kScored, kPatient), extrasOf(scoreTexts("a"), kRecording, kScoredVisit));

        dropReplacedDocument(trashEntries()->first().id);
        QVERIFY(trashEntries()->isEmpty());
        QVERIFY(QDir(QString::fromLatin1(TRASH_DIR))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());

        // Once the report itself is gone, its kept document has nothing to go back to.
        const KeptDocument orphaned = trashReplacedDocument(kScored, kPatient, filepath, kNow);
        QCOMPARE(orphaned.outcome, TrashOutcome::Done);
        QCOMPARE(deleteReport(kScored, kPatient).outcome, ReportDeletion::Deleted);
        QCOMPARE(restoreFromTrash(orphaned.id), TrashOutcome::NotFound);
        QCOMPARE(extras(kScored, kPatient), kNoExtras);
    }

    // A purge leaves what a live report of the same number keeps.
    void purgeSparesALiveReportOfTheSameNumber_data() { addDriverRows(); }
    void purgeSparesALiveReportOfTheSameNumber() {
        QFETCH(QString, driver);
        OPEN_STORE(driver);
        QCOMPARE(trashReport(kScored, kPatient, kNow.addDays(-31)), TrashOutcome::Done);
        QVERIFY(saveReport(kPatient, kScored, "again") && storeScores(kScored, kPatient, scoreTexts("b")) &&
                storeRecording(kScored, kPatient, "again"));
        QCOMPARE(settleTrash(kNow, 30), 1);
        QCOMPARE(extras(kScored, kPatient), extrasOf(scoreTexts("b"), "again", kScoredVisit));
        QCOMPARE(serverDocument(kScored, kPatient).value_or("again"), QByteArray("again"));
    }

    // A file whose reports lost their scores and recording with the row (the earlier trigger,
    // from before the schema's versions) is mended when opened, with nothing lost; a report put
    // in the trash then comes back whole, and a final deletion still removes them.
    void fileWithTheEarlierTriggerIsMended() {
        closeDB();
        QCOMPARE(runAside(kSqlite, {QStringLiteral(
                                        "CREATE TRIGGER report_extras_gone AFTER DELETE ON report BEGIN "
                                        "DELETE FROM report_score WHERE sn = old.sn AND userid = old.userid; "
                                        "DELETE FROM report_recording WHERE sn = old.sn AND userid = "
                                        "old.userid; END"),
                                    // Nor the audit chain's columns a later step adds.
                                    QStringLiteral("DROP INDEX audit_chain_prev"),
                                    QStringLiteral("ALTER TABLE audit DROP COLUMN chain_prev"),
                                    QStringLiteral("ALTER TABLE audit DROP COLUMN hash"),
                                    QStringLiteral("DROP TABLE schema_version")}),
                 QString());
        for (int opening = 0; opening < 2; ++opening) {
            closeDB();
            QVERIFY(initDB([] { return SettingRead(QStringLiteral("pw")); }));
        }
        const QStringList before = everything();
        QCOMPARE(trashReport(kScored, kPatient, kNow), TrashOutcome::Done);
        QCOMPARE(restoreFromTrash(trashEntries()->first().id), TrashOutcome::Done);
        QCOMPARE(everything(), before);

        QCOMPARE(deleteReport(kScored, kPatient).outcome, ReportDeletion::Deleted);
        QCOMPARE(extras(kScored, kPatient), kNoExtras);
        QCOMPARE(extras(QStringLiteral("20240103000000"), kOther), extrasOf(scoreTexts("o"), std::nullopt));
    }
};

QTEST_GUILESS_MAIN(TestTrash)
#include "test_trash.moc"
