// The store on both engines from one table of cases: a temporary SQLite file, and the
// throw-away PostgreSQL cluster of scripts/pg-cluster named by $TAVLIN_PG_SERVICE (those rows are
// skipped when it is not set).
#include "base/clock.h"
#include "base/durable.h"
#include "store/accounts.h"
#include "store/audit.h"
#include "store/documents.h"
#include "store/mysqlite.h"
#include "store/numbers.h"
#include "store/records.h"
#include "store/reports.h"
#include "store/scores.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavlin;

namespace {

// These two texts are the values of the "driver" test column. Helpers branch on kServer alone and
// take the other value as the file store, so a third engine would silently run as SQLite until
// configFor, Side, refusePart and openFresh learn of it.
const QString kSqlite = QStringLiteral("sqlite");
const QString kServer = QStringLiteral("postgresql");

// Empty when the variable is not set, which is what the skip checks test. The name refers to a
// libpq service entry, so host, port and login stay out of the test.
QString serverService() {
    return qEnvironmentVariable("TAVLIN_PG_SERVICE");
}

// The file name must match the one Side opens. If the two drift apart, Side looks into a new empty
// SQLite file and its checks say nothing about the store.
DatabaseConfig configFor(const QString& driver, const QString& dir) {
    DatabaseConfig config;
    if (driver == kServer) {
        config.driver = DatabaseConfig::Driver::Postgresql;
        config.service = serverService();
    } else {
        config.path = QDir(dir).filePath(QStringLiteral("info.sqlite"));
    }
    return config;
}

// A connection of its own beside the store: what another workstation does, or a look at what
// was stored.
class Side {
public:
    // Qt keeps connections by name for the whole process, and adding one under a name in use
    // replaces the earlier one. The random part keeps this connection apart from the store's and
    // from another Side's.
    Side(const QString& driver, const QString& dir)
        : m_name(QStringLiteral("side-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        const bool server = driver == kServer;
        QSqlDatabase db =
            QSqlDatabase::addDatabase(server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
        if (server) {
            db.setConnectOptions(QStringLiteral("service=") + serverService());
        } else {
            db.setDatabaseName(QDir(dir).filePath(QStringLiteral("info.sqlite")));
        }
        db.open();
    }
    // removeDatabase wants no QSqlDatabase or QSqlQuery still using the connection. That holds
    // because the class keeps just the name: the methods look the connection up as a temporary,
    // and their queries end with the call. The false argument stops the lookup from opening the
    // connection again.
    ~Side() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    // Returns an empty string on success and the engine's error text otherwise, so comparing the
    // result with QString() puts the reason in the failure message.
    QString exec(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        // Without values the text goes to the engine as it stands, with no prepare step. The
        // trigger and function definitions of refusePart take this way.
        if (values.isEmpty()) {
            return q.exec(sql) ? QString() : q.lastError().text();
        }
        q.prepare(sql);
        for (const QVariant& v : values) {
            q.addBindValue(v);
        }
        return q.exec() ? QString() : q.lastError().text();
    }
    // Reads the whole result before returning, so no statement stays open on this connection
    // between calls.
    QList<QVariantList> rows(const QString& sql, const QVariantList& values = {}) {
        QList<QVariantList> out;
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.prepare(sql);
        for (const QVariant& v : values) {
            q.addBindValue(v);
        }
        // A failed query comes back as one row with one text starting with "<failed>". Comparing
        // it with expected rows then fails and shows the engine's message, where an empty list
        // could pass for "no rows".
        if (!q.exec()) {
            return {{QStringLiteral("<failed> ") + q.lastError().text()}};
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

// The note holds a line break, a quote and a piece of SQL, and the last field a percent sign and
// Chinese text. They come back unchanged only if the store passes them as values and does not
// build them into its statements. The age "31" is what conflictingSaves and the findPatients check
// count on.
Patient patient(const QString& userid, const QString& name) {
    return Patient{userid,
                   name,
                   patientSex(),
                   QStringLiteral("31"),
                   QStringLiteral("2026/03/01"),
                   QStringLiteral("2026/01/15"),
                   QStringLiteral("line one\nit's; DROP TABLE customer;--"),
                   QStringLiteral("其它 100%")};
}

// Takes the result by value, so the statement is released when the names are returned and cannot
// get in the way of a later write. A failed select gives the one entry "<failed>", which keeps it
// apart from an empty result: a size check for 0 fails on it.
QStringList namesOf(std::optional<ResultSet> result) {
    QStringList names;
    if (!result) {
        return {QStringLiteral("<failed>")};
    }
    while (result->next() == ResultSet::Read::Row) {
        names << patientFromRow(result->row()).name;
    }
    return names;
}

// A file that cannot be opened gives an empty array, the same as an empty file. Compare it with
// expected content that is not empty.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both rows are added even without a cluster. The server row is then skipped when it runs, so the
// test report shows it as skipped and does not hide it.
void addDriverRows() {
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << kSqlite;
    QTest::newRow("postgresql") << kServer;
}

// A whole second, so numbers made from it can be foretold: patient id 260301120000, report number
// 20260301120000, and the stored text "2026/03/01 12:00:00".
const QDateTime kNoon(QDate(2026, 3, 1), QTime(12, 0, 0));

// "0.5" up to "16.5". No two are alike, so a score stored in or read from the wrong column changes
// the list.
QStringList seventeenScores() {
    QStringList texts;
    for (int i = 0; i < 17; ++i) {
        texts << QString::number(i) + QStringLiteral(".5");
    }
    return texts;
}

// A report number of its own to each case: the server's audit trail keeps every earlier entry.
QString unusedReportNumber() {
    // "2026" and ten digits padded with zeros make fourteen characters, the length of a real
    // report number: a draw of 42 gives 20260000000042.
    return QStringLiteral("2026%1").arg(QRandomGenerator::global()->bounded(Q_INT64_C(10000000000)), 10, 10,
                                        QLatin1Char('0'));
}

// How many rows of report `sn` each part of a stored report has: the row, its scores, its
// recording and its audit entries, as "report score recording audit".
QString partsStored(Side& side, const QString& sn) {
    // The counts come out in the order of the table list: row, scores, recording, visit, audit. "1
    // 1 1 1 1" is a whole report and "0 0 0 0 0" none of it; a mix such as "1 1 0 0 0" would be a
    // torn one. Side is a connection of its own, so it counts committed rows and not those of a
    // transaction still open in the store.
    QStringList counts;
    for (const char* table : {"report", "report_score", "report_recording", "report_visit", "audit"}) {
        const QList<QVariantList> rows =
            side.rows(QStringLiteral("SELECT count(*) FROM %1 WHERE sn = ?").arg(QLatin1String(table)), {sn});
        // count(*) gives one row, so "?" stands for an answer of another shape. The text of a
        // failed query is one row too and lands in the string as it is, where it matches no
        // expected value.
        counts << (rows.size() == 1 ? rows.first().value(0).toString() : QStringLiteral("?"));
    }
    return counts.join(QLatin1Char(' '));
}

// A part of the report that the engine refuses to store, as a full disk or a broken table would.
QString refusePart(Side& side, const QString& driver, const QString& table) {
    // PostgreSQL triggers call a separate function. It is not tied to a table and stays in the
    // cluster after the case, hence OR REPLACE for the next one. If making it fails, that error is
    // returned and the trigger is not tried.
    if (driver == kServer) {
        const QString made = side.exec(
            QStringLiteral("CREATE OR REPLACE FUNCTION refuse_part() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$ BEGIN RAISE EXCEPTION 'no room'; END $$"));
        return made.isEmpty() ? side.exec(QStringLiteral("CREATE TRIGGER refuse_part BEFORE INSERT ON %1 "
                                                         "FOR EACH ROW EXECUTE FUNCTION refuse_part()")
                                              .arg(table))
                              : made;
    }
    // ABORT undoes the failing insert but leaves the surrounding transaction open with its earlier
    // inserts. Whether those vanish is then up to the store's own rollback, which is what
    // reportStoredAsOneUnit wants to see.
    return side.exec(QStringLiteral("CREATE TRIGGER refuse_part BEFORE INSERT ON %1 BEGIN "
                                    "SELECT RAISE(ABORT, 'no room'); END")
                         .arg(table));
}

} // namespace

// Opens the store of `driver` on empty tables, or skips the row of a server not given.
#define OPEN_STORE(driver)                                                                                   \
    do {                                                                                                     \
        if ((driver) == kServer && serverService().isEmpty()) {                                              \
            QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first "             \
                  "(TAVLIN_PG_SERVICE, PGSERVICEFILE, PGPASSFILE)");                                         \
        }                                                                                                    \
        QVERIFY(openFresh(driver));                                                                          \
    } while (false)

// Qt Test calls each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". init and cleanup run around each row, not once per test, so a row starts with its
// own directory. The store is the process-wide connection behind the free functions; Side objects
// look at the same data from outside it.
class TestStores : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void textFormsAndSearch_data() { addDriverRows(); }
    void textFormsAndSearch();
    void numbersSkipStoredOnes_data() { addDriverRows(); }
    void numbersSkipStoredOnes();
    void twoWorkstationsSameSecond_data();
    void twoWorkstationsSameSecond();
    void conflictingSaves_data();
    void conflictingSaves();
    void documentsRoundTrip_data() { addDriverRows(); }
    void documentsRoundTrip();
    void changeWhileResultOpen_data() { addDriverRows(); }
    void changeWhileResultOpen();
    void lostConnectionIsOpenedAgain_data();
    void lostConnectionIsOpenedAgain();
    void scoresAndRecordingsGoWithReport_data() { addDriverRows(); }
    void scoresAndRecordingsGoWithReport();
    void reportStoredAsOneUnit_data();
    void reportStoredAsOneUnit();
    void reportStoreKilledAtEachStep_data();
    void reportStoreKilledAtEachStep();
    void accounts_data() { addDriverRows(); }
    void accounts();
    void unreachableServer_data();
    void unreachableServer();

private:
    bool openFresh(const QString& driver, const QString& initialPassword = QString());

    // The SQLite file and the ./reports directory of the current row live here. cleanup deletes
    // both by letting it go.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
};

void TestStores::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Documents live under ./reports of the working directory.
    m_previousDir = QDir::currentPath();
    // The working directory belongs to the whole process, so cleanup has to put the old one back.
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

// Runs after a failed or skipped row too, so closeDB must put up with a store that was never
// opened or that the test has closed already. The order matters: close the database before its
// file goes, and leave the directory before it is deleted.
void TestStores::cleanup() {
    closeDB();
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

bool TestStores::openFresh(const QString& driver, const QString& initialPassword) {
    // A new temporary directory already makes the SQLite store empty, but one cluster serves all
    // server rows. Rows left by an earlier case would shift results, since many cases use the same
    // ids and the same noon. The audit table is not in the list, so its entries outlive a case;
    // this is why tests that count them draw their own report number. "user" is quoted because it
    // is a reserved word there.
    if (driver == kServer) {
        Side side(driver, m_dir->path());
        const QString dropped = side.exec(QStringLiteral(
            "drop table if exists schema_version, customer, report, \"user\", document, numberclaim, "
            "report_score, report_recording, report_visit;"));
        if (!dropped.isEmpty()) {
            qWarning("%s", qPrintable(dropped));
            return false;
        }
    }
    // Without an initial password no account is made: spares an argon2id hash per case.
    const StoreOpen opened = openStore(configFor(driver, m_dir->path()), [initialPassword] {
        return initialPassword.isEmpty() ? std::nullopt : std::optional<QString>(initialPassword);
    });
    if (!opened.ok) {
        qWarning("%s", qPrintable(opened.error));
    }
    return opened.ok;
}

// Same statements, same stored texts, same search rules on both engines.
void TestStores::textFormsAndSearch() {
    // The four patients are stored in an order that is neither rising nor falling by id. The
    // expected newest-first list therefore shows sorting by id and cannot come from the order of
    // insertion.
    QFETCH(QString, driver);
    OPEN_STORE(driver);
    for (const Patient& p : {patient("250101080000", "ANNA LEE"), patient("260301090000", "王芳"),
                             patient("251231235959", "back\\slash"), patient("260201101010", "Ma_Li")}) {
        QVERIFY(insertPatient(p));
    }
    // Goes in as plain SQL with bound values, past insertReport, so no document file is needed for
    // this row.
    QVERIFY(UpdateDB(QStringLiteral("INSERT INTO report (userid, sn, reportdate, filepath, project, score) "
                                    "VALUES (?, ?, ?, ?, ?, ?)"),
                     {QStringLiteral("260301090000"), QStringLiteral("20260301093005"), timeStamp(kNoon),
                      QStringLiteral("./reports/20260301093005-王芳.docx"), QStringLiteral("快速肌电评估"),
                      QStringLiteral("85.0")}));

    std::optional<ResultSet> all = selectPatients(QString());
    QVERIFY(all);
    QCOMPARE(all->next(), ResultSet::Read::Row);
    const Patient newest = patientFromRow(all->row());
    const Patient expected = patient("260301090000", "王芳");
    QCOMPARE(newest.userid, expected.userid);
    QCOMPARE(newest.noteinfo, expected.noteinfo);
    QCOMPARE(newest.otherinfo, expected.otherinfo);
    QCOMPARE(newest.checkdate, expected.checkdate);
    QCOMPARE(newest.sex, QStringLiteral("女"));
    // Column 8 must be a 64-bit integer on the server as well, so callers can treat the id alike
    // on both engines.
    QCOMPARE(all->value(8).userType(), int(QMetaType::LongLong)); // id, as the file gives it
    all.reset();

    // Search ignores case, takes % and _ as wildcards and a backslash literally. "a_l" finds
    // "Ma_Li" through its underscore and "ANNA LEE" through the space in "A L"; "%" matches all
    // four. "2603" finds the patient whose id begins with it.
    QCOMPARE(namesOf(selectPatients(QString())), (QStringList{"王芳", "Ma_Li", "back\\slash", "ANNA LEE"}));
    QCOMPARE(namesOf(selectPatients(QStringLiteral("anna"))), QStringList{"ANNA LEE"});
    QCOMPARE(namesOf(selectPatients(QStringLiteral("\\"))), QStringList{"back\\slash"});
    QCOMPARE(namesOf(selectPatients(QStringLiteral("%"))).size(), 4);
    QCOMPARE(namesOf(selectPatients(QStringLiteral("a_l"))), (QStringList{"Ma_Li", "ANNA LEE"}));
    QCOMPARE(namesOf(selectPatients(QStringLiteral("2603"))), QStringList{"王芳"});
    QCOMPARE(namesOf(findPatients(QString(), QStringLiteral("ma_"), QStringLiteral("31"))),
             QStringList{"Ma_Li"});

    // Read through a plain connection, so the comparison sees the texts as stored, before any
    // conversion the store's own readers might do.
    Side side(driver, m_dir->path());
    QCOMPARE(
        side.rows(QStringLiteral("select userid, sn, reportdate, filepath, project, score from report;")),
        (QList<QVariantList>{{"260301090000", "20260301093005", "2026/03/01 12:00:00",
                              "./reports/20260301093005-王芳.docx", "快速肌电评估", "85.0"}}));
    if (driver == kSqlite) {
        // The file keeps its three tables, beside each report's scores, recording and visit, the
        // accounts' roles and refused logins, the audit trail with its chain's start, the recently
        // deleted and the schema's version: nothing of the server's own.
        QCOMPARE(side.rows(QStringLiteral("select name from sqlite_master where type = 'table' and name != "
                                          "'sqlite_sequence' order by name;")),
                 (QList<QVariantList>{{"account_role"},
                                      {"audit"},
                                      {"audit_chain"},
                                      {"customer"},
                                      {"login_failure"},
                                      {"report"},
                                      {"report_recording"},
                                      {"report_score"},
                                      {"report_visit"},
                                      {"schema_version"},
                                      {"trash"},
                                      {"user"}}));
    }
}

// A number whose second already has a stored row waits for the next second.
void TestStores::numbersSkipStoredOnes() {
    QFETCH(QString, driver);
    OPEN_STORE(driver);
    QVERIFY(insertPatient(patient("260301120000", "A")));
    QVERIFY(UpdateDB(QStringLiteral("insert into report(userid, sn) values(?, ?);"),
                     {QStringLiteral("260301120000"), QStringLiteral("20260301120000")}));
    // The clock stands 300 ms into a second whose number is taken. The wait ends on the next whole
    // second, 12:00:01.000, not a full second later at 12:00:01.300; the check of clock.now() pins
    // that down.
    ManualClock clock(kNoon.addMSecs(300));
    QCOMPARE(newPatientId(clock), std::optional<QString>(QStringLiteral("260301120001")));
    QCOMPARE(clock.now(), kNoon.addSecs(1));
    // Set back to the taken second, as the wait for the patient id has moved the clock on. Report
    // numbers are looked up in their own table, so the same second is tried afresh.
    clock.set(kNoon);
    QCOMPARE(newReportNumber(clock), std::optional<QString>(QStringLiteral("20260301120001")));
}

void TestStores::twoWorkstationsSameSecond_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("patient ids") << "patient";
    QTest::newRow("report numbers") << "report";
}

// Two workstations whose clocks stand at the same second get distinct numbers: the claim is
// made on the server, not by a lookup each makes for itself.
void TestStores::twoWorkstationsSameSecond() {
    QFETCH(QString, kind);
    // Opening here makes the empty tables. The store is closed straight after, so the two child
    // processes are the ones working on them.
    OPEN_STORE(kServer);
    closeDB();
    constexpr int kEach = 4;
    std::array<QProcess, 2> stations;
    for (QProcess& station : stations) {
        station.start(QStringLiteral(STORE_WORKSTATION),
                      {serverService(), kind, kNoon.toString(Qt::ISODate), QString::number(kEach)});
    }
    // No station is sent "go" before both have reported "ready", so a slow start of one does not
    // give the other a head start. Reading the line here also takes it out of the output, which
    // afterwards holds just the numbers.
    for (QProcess& station : stations) {
        QVERIFY(station.waitForReadyRead(20000));
        QCOMPARE(station.readLine().trimmed(), QByteArray("ready"));
    }
    for (QProcess& station : stations) {
        station.write("go\n");
    }
    QSet<QString> all;
    for (QProcess& station : stations) {
        QVERIFY(station.waitForFinished(30000));
        QCOMPARE(station.exitCode(), 0);
        const QStringList made =
            QString::fromLatin1(station.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        QCOMPARE(made.size(), kEach);
        for (const QString& number : made) {
            // A patient id has a two-digit year, as in 260301120000, and a report number a
            // four-digit one, as in 20260301120000.
            QCOMPARE(number.size(), kind == QLatin1String("patient") ? 12 : 14);
            all.insert(number);
        }
    }
    // The set drops repeats, so two stations with four numbers each must leave eight entries. One
    // number given out twice would leave seven.
    QCOMPARE(all.size(), 2 * kEach);
}

void TestStores::conflictingSaves_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("elsewhere"); // what another workstation does after the load
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("storedAge"); // afterwards; empty: no row
    // The page loads age 31 and saves 32, and the outcome depends on what is stored by then. 40 is
    // a conflict and stays. 32 is what the user wanted anyway, so it counts as saved. In the last
    // row the note is NULL at load time; SQL's "=" does not match NULL, so a save that compares
    // the old values that way would take an untouched row for a changed one.
    const struct {
        const char* name;
        const char* elsewhere;
        PatientSave::Outcome outcome;
        const char* age;
    } cases[] = {
        {"untouched", "", PatientSave::Outcome::Saved, "32"},
        {"changed elsewhere", "update customer set age = '40' where userid = '260301120000';",
         PatientSave::Outcome::Conflict, "40"},
        {"deleted elsewhere", "delete from customer where userid = '260301120000';",
         PatientSave::Outcome::Deleted, ""},
        {"same change elsewhere", "update customer set age = '32' where userid = '260301120000';",
         PatientSave::Outcome::Saved, "32"},
        {"note was NULL", "update customer set noteinfo = NULL where userid = '260301120000';",
         PatientSave::Outcome::Saved, "32"},
    };
    for (const QString& driver : {kSqlite, kServer}) {
        for (const auto& c : cases) {
            // The outcome travels as an int, so the enum needs no metatype for the test table.
            QTest::addRow("%s: %s", qPrintable(driver), c.name)
                << driver << QString::fromLatin1(c.elsewhere) << int(c.outcome) << QString::fromLatin1(c.age);
        }
    }
}

void TestStores::conflictingSaves() {
    QFETCH(QString, driver);
    QFETCH(QString, elsewhere);
    QFETCH(int, outcome);
    QFETCH(QString, storedAge);
    OPEN_STORE(driver);
    QVERIFY(insertPatient(patient("260301120000", "A")));
    QVERIFY(insertPatient(patient("260301120001", "B")));
    Side side(driver, m_dir->path());
    // The NULL case is told from the others by the word in its SQL. A new case with NULL in its
    // statement would also run before the load, not after it.
    const bool nullNote = elsewhere.contains(QLatin1String("NULL"));
    if (nullNote) { // stored so before the page loads it
        QCOMPARE(side.exec(elsewhere), QString());
    }
    std::optional<ResultSet> result = selectPatient(QStringLiteral("260301120000"));
    QVERIFY(result && result->next() == ResultSet::Read::Row);
    const Patient loaded = patientFromRow(result->row());
    // Released before the other connection writes: on SQLite, a read still open can hold a lock
    // that keeps another connection's change from being committed.
    result.reset();
    if (!nullNote && !elsewhere.isEmpty()) {
        QCOMPARE(side.exec(elsewhere), QString());
    }

    // savePatient needs both copies: the loaded one says what the page saw, the edited one what it
    // wants. Editing the loaded copy in place would lose the base for finding a conflict.
    Patient edited = loaded;
    edited.age = QStringLiteral("32");
    const PatientSave saved = savePatient(loaded, edited);
    QCOMPARE(int(saved.outcome), outcome);
    if (saved.outcome == PatientSave::Outcome::Conflict) {
        QCOMPARE(saved.current.age, QStringLiteral("40")); // what the other workstation stored
    }
    const QList<QVariantList> rows = side.rows(QStringLiteral("select age from customer where userid = ?;"),
                                               {QStringLiteral("260301120000")});
    // A deleted patient gives no row, shown here as an empty text. This also checks that saving
    // does not bring the patient back.
    QCOMPARE(rows.isEmpty() ? QString() : rows.first().first().toString(), storedAge);
    // The other patient is never touched.
    QCOMPARE(side.rows(QStringLiteral("select age from customer where userid = ?;"),
                       {QStringLiteral("260301120001")}),
             (QList<QVariantList>{{"31"}}));
}

// On the server a stored report's document goes there with its row and comes back byte for
// byte into ./reports on any workstation; in the file store the file is the document.
void TestStores::documentsRoundTrip() {
    QFETCH(QString, driver);
    OPEN_STORE(driver);
    // 307,200 bytes from a fixed seed, so each run stores the same content. Byte 10 is set to zero
    // by hand to be sure there is a NUL early on: code that treated the document as a C string
    // would keep ten bytes at most.
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& byte : bytes) {
        byte = char(random.bounded(256));
    }
    bytes[10] = '\0';
    const NewReport report{QStringLiteral("260301090000"),
                           QStringLiteral("20260301093005"),
                           timeStamp(kNoon),
                           QStringLiteral("./reports/20260301093005-王芳.docx"),
                           QStringLiteral("标准肌电评估"),
                           QStringLiteral("72.5")};
    const QString& path = report.filepath;
    QVERIFY(QDir().mkpath(QStringLiteral("reports")));
    {
        // The inner block closes the file, and so flushes it, before insertReport needs the
        // document.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QVERIFY(insertReport(report));
    // Paths outside ./reports are refused both for keeping and for fetching, on either engine.
    // Otherwise a path from a database row could make the program read or overwrite other files.
    QVERIFY(!keepDocument(report.sn, report.userid, QStringLiteral("../elsewhere.docx")).ok);
    QVERIFY(!fetchDocument(report.sn, report.userid, QStringLiteral("/etc/passwd")).ok);

    // Another workstation: the cache does not hold the document yet.
    QVERIFY(QFile::remove(path));
    const DocumentResult fetched = fetchDocument(report.sn, report.userid, path);
    if (driver == kServer) {
        QVERIFY2(fetched.ok, qPrintable(fetched.error));
        QCOMPARE(fileBytes(path), bytes);
        // Written atomically: no temporary file left beside it.
        QCOMPARE(QDir(QStringLiteral("reports")).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // The number alone is not enough: the right report number with another patient's id gets
        // no document.
        QVERIFY(
            !fetchDocument(report.sn, QStringLiteral("999999999999"), QStringLiteral("./reports/x.docx")).ok);
        // A document kept again (a report made anew) replaces the bytes.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("more");
        file.close();
        QVERIFY(keepDocument(report.sn, report.userid, path).ok);
        // Asks the server directly, past the local copy. The four added bytes show that the second
        // keepDocument replaced the stored document and did not leave the first one standing.
        QCOMPARE(serverDocument(report.sn, report.userid), std::optional<QByteArray>(bytes + "more"));
    } else {
        QVERIFY(!fetched.ok); // the file was the only copy
        QVERIFY(fetched.error.contains(QLatin1String("missing")));
        // Put back so that the deletion below has a file to remove; without it the check that the
        // file is gone would prove nothing for SQLite.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QCOMPARE(deleteReport(report.sn, report.userid).outcome, ReportDeletion::Deleted);
    QVERIFY(!QFile::exists(path));
    // No rows are expected, so the patient reader inside namesOf does not get to see a report row.
    // A failed select would give size 1.
    QCOMPARE(namesOf(selectReports(report.userid)).size(), 0);
    if (driver == kServer) {
        QCOMPARE(serverDocument(report.sn, report.userid), std::nullopt);
    }
}

// A page that reads a list row by row may store something before it has read to the end.
void TestStores::changeWhileResultOpen() {
    QFETCH(QString, driver);
    OPEN_STORE(driver);
    for (const Patient& p :
         {patient("260301120000", "A"), patient("260301120001", "B"), patient("260301120002", "C")}) {
        QVERIFY(insertPatient(p));
    }
    // Newest first, the list is C, B, A, and C has been read when D is stored. D has the highest
    // id and would come first in a new list, so the open result must go on with B and A, with no
    // row lost, repeated or slipped in. The select at the end then finds all four.
    std::optional<ResultSet> list = selectPatients(QString());
    QVERIFY(list);
    QCOMPARE(list->next(), ResultSet::Read::Row);
    QVERIFY(insertPatient(patient("260301120003", "D")));
    QStringList rest;
    while (list->next() == ResultSet::Read::Row) {
        rest << patientFromRow(list->row()).name;
    }
    QCOMPARE(rest, (QStringList{"B", "A"}));
    list.reset();
    QCOMPARE(namesOf(selectPatients(QString())).size(), 4);
}

void TestStores::lostConnectionIsOpenedAgain_data() {
    QTest::addColumn<bool>("change"); // the first statement after the loss: a change or a query
    QTest::newRow("query") << false;
    QTest::newRow("change") << true;
}

// The server ends the workstation's session (a restart, a dropped network): the next statement
// opens a fresh connection and goes through, instead of every later one failing.
void TestStores::lostConnectionIsOpenedAgain() {
    QFETCH(bool, change);
    OPEN_STORE(kServer);
    QVERIFY(insertPatient(patient("260301120000", "A")));
    Side side(kServer, m_dir->path());
    // Ends the sessions that carry the store's application name, leaving out the one that runs
    // this query. The count of 1 makes sure there was a session to lose; with 0 the rest would
    // pass without testing anything.
    QCOMPARE(side.rows(QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity where "
                                      "application_name = 'tavlin' and pid <> pg_backend_pid();")),
             (QList<QVariantList>{{1}}));
    if (change) {
        QVERIFY(insertPatient(patient("260301120001", "B")));
        // Two rows mean the insert after the loss was stored once: neither dropped with the old
        // connection nor carried out twice by the retry.
        QCOMPARE(side.rows(QStringLiteral("select count(*) from customer;")), (QList<QVariantList>{{2}}));
    } else {
        QCOMPARE(namesOf(selectPatients(QString())), QStringList{"A"});
    }
    // The new connection must be to the server again, not to a local file in its place.
    QVERIFY(onServer());
}

// The account statements ("user" is a reserved word on the server) work on both engines.
void TestStores::accounts() {
    QFETCH(QString, driver);
    // The skip check is written out because OPEN_STORE calls openFresh without a password, and
    // this test needs the first account made.
    if (driver == kServer && serverService().isEmpty()) {
        QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first");
    }
    QVERIFY(openFresh(driver, QStringLiteral("first-pw")));
    // 1 means name and password match and 0 that they do not. An empty optional equals neither, so
    // a failed query cannot pass as a refused login.
    QCOMPARE(checkUser(QStringLiteral("admin"), QStringLiteral("first-pw")), std::optional<int>(1));
    QVERIFY(renameAccount(QStringLiteral("admin"), QStringLiteral("ward1"), timeStamp(kNoon)));
    QVERIFY(setPasswordHash(QStringLiteral("ward1"), hashPassword(QStringLiteral("second-pw")),
                            timeStamp(kNoon)));
    QCOMPARE(checkUser(QStringLiteral("admin"), QStringLiteral("first-pw")), std::optional<int>(0));
    QCOMPARE(checkUser(QStringLiteral("ward1"), QStringLiteral("second-pw")), std::optional<int>(1));
    // A second start finds the account and makes no other.
    QVERIFY(openStore(configFor(driver, m_dir->path()), [] {
                return std::optional<QString>(QStringLiteral("x"));
            }).ok);
    Side side(driver, m_dir->path());
    QCOMPARE(side.rows(QStringLiteral("select name, updatedate from \"user\";")),
             (QList<QVariantList>{{"ward1", "2026/03/01 12:00:00"}}));
}

void TestStores::unreachableServer_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("cause");
    // The second column is a piece of text the error must contain. The first two are worded by the
    // system and libpq, the third is the service name itself.
    QTest::newRow("nothing listens") << "refused"
                                     << "Connection refused";
    QTest::newRow("listens and never answers") << "silent"
                                               << "timeout expired";
    QTest::newRow("unknown service") << "service"
                                     << "no_such_service";
}

// A server that is away fails the open within the connect timeout, naming where and why.
void TestStores::unreachableServer() {
    QFETCH(QString, how);
    QFETCH(QString, cause);
    // A socket bound to a free loopback port: listening for the silent server (the kernel
    // completes the connection, nobody ever answers), closed for the refusing one.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // The zeroed address leaves the port at 0, which lets the kernel pick a free one. getsockname
    // then reads back which it was, for the configuration and for the error text.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    if (how == QLatin1String("silent")) {
        QCOMPARE(::listen(fd, 4), 0);
    } else {
        ::close(fd);
    }

    DatabaseConfig config;
    config.driver = DatabaseConfig::Driver::Postgresql;
    // The silent server costs the whole timeout, so the shortest one allowed keeps this row quick.
    config.connectTimeoutSeconds = DatabaseConfig::kMinConnectTimeout;
    if (how == QLatin1String("service")) {
        config.service = QStringLiteral("no_such_service");
    } else {
        config.host = QStringLiteral("127.0.0.1");
        config.port = port;
        config.database = QStringLiteral("tavlin");
        config.user = QStringLiteral("tavlin");
    }
    QElapsedTimer timer;
    timer.start();
    const StoreOpen opened = openStore(config, [] { return std::optional<QString>(); });
    const qint64 elapsed = timer.elapsed();
    // The silent socket has to stay open until openStore has returned, or the attempt would be
    // refused and not time out. It is closed before the checks, since a failing QVERIFY leaves the
    // function at once.
    if (how == QLatin1String("silent")) {
        ::close(fd);
    }
    QVERIFY(!opened.ok);
    QVERIFY2(opened.error.contains(cause), qPrintable(opened.error));
    // A service that is not found gives no address to name, so host and port are expected for the
    // other two rows only.
    if (how != QLatin1String("service")) {
        QVERIFY2(opened.error.contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(opened.error));
    }
    QVERIFY(!isDBOpen());
    // Bounded by the connect timeout, with room for a loaded machine.
    QVERIFY2(elapsed < (config.connectTimeoutSeconds + 5) * 1000, qPrintable(QString::number(elapsed)));
}

// Scores and recordings are kept per report and patient, read back exactly, and go with the
// report's rows (only that patient's, though another patient holds the same number).
void TestStores::reportStoredAsOneUnit_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("refused"); // table whose insert fails; empty: none
    QTest::addColumn<int>("scores");      // score texts given
    QTest::addColumn<QString>("stored");  // partsStored afterwards
    for (const QString& driver : {kSqlite, kServer}) {
        const QByteArray d = driver.toLatin1();
        // A refusal of any one table expects five zeros. "1 1 0 0 0" for a refused recording would
        // mean that the parts before it had been committed on their own.
        QTest::newRow(d + ": all parts") << driver << QString() << 17 << "1 1 1 1 1";
        QTest::newRow(d + ": row refused") << driver << "report" << 17 << "0 0 0 0 0";
        QTest::newRow(d + ": scores refused") << driver << "report_score" << 17 << "0 0 0 0 0";
        QTest::newRow(d + ": recording refused") << driver << "report_recording" << 17 << "0 0 0 0 0";
        QTest::newRow(d + ": visit refused") << driver << "report_visit" << 17 << "0 0 0 0 0";
        QTest::newRow(d + ": audit entry refused") << driver << "audit" << 17 << "0 0 0 0 0";
        // No trigger here: sixteen texts for seventeen columns must make the store itself turn the
        // report down, again with nothing kept.
        QTest::newRow(d + ": scores incomplete") << driver << QString() << 16 << "0 0 0 0 0";
    }
}

// The row, the seventeen scores, the recording, the visit and the audit entry of a new report are stored
// together or not at all, and a failure of any part is a failure.
void TestStores::reportStoredAsOneUnit() {
    QFETCH(QString, driver);
    QFETCH(QString, refused);
    QFETCH(int, scores);
    QFETCH(QString, stored);
    OPEN_STORE(driver);
    Side side(driver, m_dir->path());
    // Side commits the trigger at once, so the store's connection meets it during its own
    // transaction.
    if (!refused.isEmpty()) {
        QCOMPARE(refusePart(side, driver, refused), QString());
    }
    QVERIFY(QDir().mkpath(QStringLiteral("reports")));
    const QString sn = unusedReportNumber();
    const QString path = QStringLiteral("./reports/%1-A.docx").arg(sn);
    QString error;
    QVERIFY(writeNewFile(path, "PK docx", &error));
    const bool ok = storeReport({QStringLiteral("260301090000"), sn, timeStamp(kNoon), path,
                                 QStringLiteral("标准肌电评估"), QStringLiteral("72.5")},
                                seventeenScores().mid(0, scores), QByteArray("TVRC\x01", 5),
                                VisitDetails{QStringLiteral("A"), QStringLiteral("女"), QStringLiteral("30")},
                                {Action::ReportMade, QStringLiteral("标准肌电评估")});
    // Removed before the checks, because a failing QCOMPARE returns from the function. On the
    // server the audit table is not dropped between cases, so a trigger left there would refuse
    // the entries of later ones.
    if (!refused.isEmpty()) {
        side.exec(driver == kServer ? QStringLiteral("DROP TRIGGER refuse_part ON %1").arg(refused)
                                    : QStringLiteral("DROP TRIGGER refuse_part"));
    }
    // Success must be reported exactly when all five parts are there: a torn report called stored
    // and a whole one called failed are both caught.
    QCOMPARE(ok, stored == QLatin1String("1 1 1 1 1"));
    QCOMPARE(partsStored(side, sn), stored);
    if (ok) {
        std::optional<ResultSet> trend = selectTrendReports(QStringLiteral("260301090000"));
        QVERIFY(trend && trend->next() == ResultSet::Read::Row);
        // Four columns come before the scores in a trend row, so the seventeen texts begin at
        // index 4.
        QCOMPARE(scoreTextsAt(trend->row(), 4), std::optional<QStringList>(seventeenScores()));
    }
}

void TestStores::reportStoreKilledAtEachStep_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("stored"); // partsStored after the kill
    for (const QString& driver : {kSqlite, kServer}) {
        const QByteArray d = driver.toLatin1();
        // Killed at any of these six points, the report must leave no row in the five tables, even
        // after the audit entry, the last insert. From "report-stored" on all five must be there,
        // and "none" lets the child run to its end as a check on the helper itself.
        for (const char* step :
             {"document-saved", "report-row-inserted", "report-scores-inserted", "report-recording-inserted",
              "report-visit-inserted", "report-audit-inserted"}) {
            QTest::newRow(d + ": " + step) << driver << step << "0 0 0 0 0";
        }
        QTest::newRow(d + ": report-stored") << driver << "report-stored"
                                             << "1 1 1 1 1";
        QTest::newRow(d + ": finished") << driver << "none"
                                        << "1 1 1 1 1";
    }
}

// A process killed at each step of storing a report leaves all of it or none on both engines.
void TestStores::reportStoreKilledAtEachStep() {
    QFETCH(QString, driver);
    QFETCH(QString, step);
    QFETCH(QString, stored);
    OPEN_STORE(driver);
    closeDB(); // the child's store alone
    QVERIFY(QDir().mkpath(QStringLiteral("reports")));
    const QString sn = unusedReportNumber();
    QProcess child;
    child.start(QStringLiteral(STORE_CRASHER),
                {m_dir->path(),
                 driver == kServer ? QStringLiteral("server-report") : QStringLiteral("report"), sn,
                 QStringLiteral("260301090000"), step});
    QVERIFY(child.waitForFinished(30000));
    // Proves that the kill took place. A child that ran to its end despite a step being named
    // would otherwise leave a whole report for a reason the row counts cannot tell.
    QCOMPARE(child.exitStatus(), step == QLatin1String("none") ? QProcess::NormalExit : QProcess::CrashExit);
    // Opened again as a start does: the file's interrupted transaction is rolled back.
    QVERIFY(openStore(configFor(driver, m_dir->path()), {}).ok);
    Side side(driver, m_dir->path());
    QCOMPARE(partsStored(side, sn), stored);
}

void TestStores::scoresAndRecordingsGoWithReport() {
    QFETCH(QString, driver);
    OPEN_STORE(driver);
    QVERIFY(QDir().mkpath(QStringLiteral("reports")));
    const QString a = QStringLiteral("260301090000");
    const QString b = QStringLiteral("260301090001");
    const QString older = QStringLiteral("20260301093005");
    const QString newer = QStringLiteral("20260402100000");
    QVERIFY(insertPatient(patient(a, QStringLiteral("王芳"))));
    QVERIFY(insertPatient(patient(b, QStringLiteral("Ann, \"B\""))));
    // Both patients hold the older number, so what follows must go by number and patient together.
    // The newer report goes in before the older one, so the oldest-first order checked below has
    // to come from sorting.
    for (const auto& [userid, sn] : {std::pair{a, newer}, std::pair{a, older}, std::pair{b, older}}) {
        const QString path = QStringLiteral("./reports/%1-%2.docx").arg(sn, userid);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("docx");
        file.close();
        QVERIFY(insertReport(
            {userid, sn, timeStamp(kNoon), path, QStringLiteral("标准肌电评估"), QStringLiteral("72.5")}));
    }
    QStringList texts;
    for (int i = 0; i < scoreColumns().size(); ++i) {
        texts << QString::number(i) + QStringLiteral(".5");
    }
    // Zeros first, then the real texts: the second call must replace the first, not fail on the
    // existing row or add another.
    QVERIFY(storeScores(older, a, QStringList(texts.size(), QStringLiteral("0"))));
    QVERIFY(storeScores(older, a, texts)); // stored again: replaced
    QVERIFY(storeScores(older, b, texts));
    // One text short, so refused. The empty scores expected for this report further down show that
    // nothing of it was kept.
    QVERIFY(!storeScores(newer, a, texts.mid(1)));
    // The explicit length 8 keeps the bytes from the NUL on, which a plain literal would cut off.
    // With the 5000 that follow, 5008 bytes have to come back unchanged, among them values that
    // are not valid text.
    const QByteArray recording = QByteArray("TVRC\x01\x00\xff\x80", 8) + QByteArray(5000, '\x7f');
    QVERIFY(storeRecording(older, a, QByteArray("old")));
    QVERIFY(storeRecording(older, a, recording));

    std::optional<ResultSet> trend = selectTrendReports(a);
    QVERIFY(trend);
    QList<QVariantList> rows;
    while (trend->next() == ResultSet::Read::Row) {
        rows << trend->row();
    }
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value(0).toString(), older); // oldest first
    QCOMPARE(scoreTextsAt(rows[0], 4), std::optional<QStringList>(texts));
    // Index 21, right after the seventeen scores, tells whether a recording is stored: 1 for the
    // older report, 0 for the newer.
    QCOMPARE(rows[0].value(4 + 17).toInt(), 1);
    QCOMPARE(rows[1].value(0).toString(), newer);
    // A report without scores still appears in the trend, with no score list. Leaving it out would
    // make the count of two above fail.
    QCOMPARE(scoreTextsAt(rows[1], 4), std::nullopt);
    QCOMPARE(rows[1].value(4 + 17).toInt(), 0);

    const StoredRecording kept = reportRecording(older, a);
    QVERIFY(kept.ok);
    QCOMPARE(kept.recording, std::optional<QByteArray>(recording));
    QCOMPARE(reportRecording(newer, a).recording, std::nullopt);
    // Having no recording is a good answer with an empty value. The ok flag is what sets it apart
    // from a read that failed.
    QVERIFY(reportRecording(newer, a).ok);

    std::optional<ResultSet> all = selectAllScoreRows();
    QVERIFY(all);
    QStringList seen;
    while (all->next() == ResultSet::Read::Row) {
        // Each row becomes "patient/name/number/mark". The mark is "-" for no scores, "s" when
        // column 6 holds the stored texts joined by commas, and "?" for anything else, so one
        // comparison covers order, names and scores.
        seen << all->value(0).toString() + QLatin1Char('/') + all->value(1).toString() + QLatin1Char('/') +
                    all->value(2).toString() + QLatin1Char('/') +
                    (all->value(6).isNull()                                     ? "-"
                     : all->value(6).toString() == texts.join(QLatin1Char(',')) ? "s"
                                                                                : "?");
    }
    QCOMPARE(seen, QStringList({a + "/王芳/" + older + "/s", a + "/王芳/" + newer + "/-",
                                b + "/Ann, \"B\"/" + older + "/s"}));

    // Patient b's report has the same number, and its scores must survive. The one recording
    // stored was a's, so none may be left.
    QCOMPARE(deleteReport(older, a).outcome, ReportDeletion::Deleted);
    Side side(driver, m_dir->path());
    QCOMPARE(side.rows(QStringLiteral("SELECT userid FROM report_score")), QList<QVariantList>{{b}});
    QCOMPARE(side.rows(QStringLiteral("SELECT COUNT(*) FROM report_recording")).value(0).value(0).toInt(), 0);
}

// Runs with a QCoreApplication, which QProcess and the SQL driver plugins rely on, and needs no
// display.
QTEST_GUILESS_MAIN(TestStores)
#include "test_stores.moc"
