// The schema's versions on both engines: databases of every earlier release brought up to date
// with their rows, a newer schema left unwritten, a server role without the right to change the
// schema told so, two starts at once, and the indexes the pages' queries use. Server rows run on
// the throw-away cluster of scripts/pg-cluster ($TAVLIN_PG_SERVICE) and are skipped without it.
#include "logcapture.h"
#include "store/mysqlite.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <array>
#include <memory>

using namespace tavlin;

namespace {

const QString kSqlite = QStringLiteral("sqlite");
const QString kServer = QStringLiteral("postgresql");
const QString kFixtures = QStringLiteral(TAVLIN_TEST_DATA "/store/schema/");

QString serverService() {
    return qEnvironmentVariable("TAVLIN_PG_SERVICE");
}

// The tables every database of the newest version holds; the server adds its own two.
QStringList tablesOf(const QString& driver) {
    QStringList tables{
        QStringLiteral("customer"),     QStringLiteral("report"),        QStringLiteral("user"),
        QStringLiteral("trash"),        QStringLiteral("report_score"),  QStringLiteral("report_recording"),
        QStringLiteral("account_role"), QStringLiteral("audit"),         QStringLiteral("schema_version"),
        QStringLiteral("report_visit"), QStringLiteral("login_failure"), QStringLiteral("audit_chain")};
    if (driver == kServer) {
        tables << QStringLiteral("document") << QStringLiteral("numberclaim");
    }
    return tables;
}

const QStringList kIndexes{QStringLiteral("customer_userid"), QStringLiteral("customer_name"),
                           QStringLiteral("report_userid"),   QStringLiteral("report_sn"),
                           QStringLiteral("audit_stamp"),     QStringLiteral("audit_chain_prev")};

// A connection of its own beside the store, as the release that made the database had it.
class Side {
public:
    Side(const QString& driver, const QString& path)
        : m_name(QStringLiteral("side-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
          m_server(driver == kServer) {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(m_server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
        if (m_server) {
            db.setConnectOptions(QStringLiteral("service=") + serverService());
        } else {
            db.setDatabaseName(path);
        }
        db.open();
        if (m_server) {
            exec(QStringLiteral("SET client_min_messages = warning"));
        }
    }
    ~Side() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    // The error text; empty when the statement ran.
    QString exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        return q.exec(sql) ? QString() : q.lastError().text();
    }
    QList<QVariantList> rows(const QString& sql) {
        QList<QVariantList> out;
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(sql)) {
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
    QStringList column(const QString& sql) {
        QStringList out;
        for (const QVariantList& row : rows(sql)) {
            out << row.value(0).toString();
        }
        return out;
    }
    QStringList tables() {
        return column(m_server
                          ? QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = "
                                           "current_schema() ORDER BY 1")
                          : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                                           "NOT LIKE 'sqlite_%' ORDER BY 1"));
    }
    QStringList indexes() {
        return column(m_server
                          ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = "
                                           "current_schema() ORDER BY 1")
                          : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY 1"));
    }
    // Every row of every table, table by table, in a fixed order.
    QMap<QString, QList<QVariantList>> everything() {
        QMap<QString, QList<QVariantList>> all;
        for (const QString& table : tables()) {
            all[table] = rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1, 2").arg(table));
        }
        return all;
    }
    // Runs a script of statements that each end a line with ";".
    QString load(const QString& script) {
        QFile file(script);
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("cannot read ") + script;
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (QString statement : text.split(QStringLiteral(";\n"), Qt::SkipEmptyParts)) {
            while (statement.trimmed().startsWith(QLatin1String("--"))) {
                statement = statement.mid(statement.indexOf(QLatin1Char('\n')) + 1);
            }
            if (statement.trimmed().isEmpty()) {
                continue;
            }
            if (const QString failed = exec(statement); !failed.isEmpty()) {
                return failed + QStringLiteral(": ") + statement;
            }
        }
        return {};
    }
    // Leaves the server's schema without a table of ours (the role owns what it made).
    QString emptyServer() {
        return exec(QStringLiteral(
            "DO $$ DECLARE t record; BEGIN FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = "
            "current_schema() LOOP EXECUTE format('DROP TABLE %I CASCADE', t.tablename); END LOOP; DROP "
            "FUNCTION "
            "IF EXISTS audit_refuse() CASCADE; END $$"));
    }
    // Gives or takes the role's right to create in its schema.
    QString createRight(bool allowed) {
        return exec(QStringLiteral("DO $$ BEGIN EXECUTE format('%1 CREATE ON SCHEMA %I %2 CURRENT_USER', "
                                   "current_schema()); END $$")
                        .arg(allowed ? QStringLiteral("GRANT") : QStringLiteral("REVOKE"),
                             allowed ? QStringLiteral("TO") : QStringLiteral("FROM")));
    }

private:
    QString m_name;
    bool m_server;
};

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSchema : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void earlierReleaseBroughtUpToDate_data();
    void earlierReleaseBroughtUpToDate();
    void oldCascadeTriggerGoes();
    void newerSchemaIsNotWritten_data();
    void newerSchemaIsNotWritten();
    void roleWithoutCreateRightIsTold();
    void twoStartsApplyEachStepOnce();
    void queriesUseIndexes_data();
    void queriesUseIndexes();

private:
    [[nodiscard]] QString path() const { return m_dir->filePath(QStringLiteral("info.sqlite")); }
    DatabaseConfig config(const QString& driver) const;
    // Loads the release's fixture into the file or onto the emptied server; false: skip or fail.
    bool prepare(const QString& driver, const QString& fixture);
    StoreOpen open(const QString& driver) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

#define SKIP_WITHOUT_SERVER(driver)                                                                          \
    do {                                                                                                     \
        if ((driver) == kServer && serverService().isEmpty()) {                                              \
            QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first");            \
        }                                                                                                    \
    } while (false)

void TestSchema::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSchema::cleanup() {
    closeDB();
    if (!serverService().isEmpty()) {
        Side(kServer, {}).createRight(true);
    }
    m_dir.reset();
}

DatabaseConfig TestSchema::config(const QString& driver) const {
    DatabaseConfig config;
    if (driver == kServer) {
        config.driver = DatabaseConfig::Driver::Postgresql;
        config.service = serverService();
    } else {
        config.path = path();
    }
    return config;
}

bool TestSchema::prepare(const QString& driver, const QString& fixture) {
    if (driver == kSqlite) {
        return fixture.isEmpty() || QFile::copy(kFixtures + fixture + QStringLiteral(".sqlite"), path());
    }
    Side side(kServer, {});
    QString failed = side.emptyServer();
    if (failed.isEmpty() && !fixture.isEmpty()) {
        failed = side.load(kFixtures + fixture + QStringLiteral(".pg.sql"));
    }
    if (!failed.isEmpty()) {
        qWarning("%s", qPrintable(failed));
    }
    return failed.isEmpty();
}

StoreOpen TestSchema::open(const QString& driver) const {
    // Without an initial password no account is made: the rows stay the release's own.
    return openStore(config(driver), [] { return std::optional<QString>(); });
}

void TestSchema::earlierReleaseBroughtUpToDate_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("fixture"); // empty: a new database
    QTest::newRow("sqlite new file") << kSqlite << QString();
    QTest::newRow("sqlite first release") << kSqlite << QStringLiteral("first_release");
    QTest::newRow("sqlite server release") << kSqlite << QStringLiteral("server_release");
    QTest::newRow("sqlite trash release") << kSqlite << QStringLiteral("trash_release");
    QTest::newRow("postgresql new server") << kServer << QString();
    QTest::newRow("postgresql server release") << kServer << QStringLiteral("server_release");
    QTest::newRow("postgresql trash release") << kServer << QStringLiteral("trash_release");
}

// Every row of the release survives as it was, every table and index of the newest version is
// there, each step is recorded once, and the next start changes nothing.
void TestSchema::earlierReleaseBroughtUpToDate() {
    QFETCH(QString, driver);
    QFETCH(QString, fixture);
    SKIP_WITHOUT_SERVER(driver);
    QVERIFY(prepare(driver, fixture));
    const QMap<QString, QList<QVariantList>> before = Side(driver, path()).everything();
    QVERIFY(!before.contains(QStringLiteral("schema_version")));

    test::LogCapture log;
    // A new database makes its first account; an earlier release's keeps its own.
    const StoreOpen opened = openStore(config(driver), [&fixture] {
        return fixture.isEmpty() ? std::optional<QString>(QStringLiteral("pw")) : std::nullopt;
    });
    QVERIFY2(opened.ok, qPrintable(opened.error));
    QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join(QLatin1Char('\n'))));
    // An earlier release's upgrade is kept in the log; a new database is made quietly.
    QCOMPARE(
        log.at({QStringLiteral("WARNING")}).filter(QStringLiteral("Schema brought from version 0")).size(),
        fixture.isEmpty() ? 0 : 1);
    closeDB();

    Side side(driver, path());
    const QMap<QString, QList<QVariantList>> after = side.everything();
    // Columns that later steps add stand after the release's own.
    for (auto table = before.cbegin(); table != before.cend(); ++table) {
        QList<QVariantList> kept;
        for (const QVariantList& row : after.value(table.key())) {
            kept << row.mid(0, table.value().isEmpty() ? row.size() : table.value().first().size());
        }
        QCOMPARE(kept, table.value());
    }
    QStringList expected = tablesOf(driver);
    expected.sort();
    QCOMPARE(side.tables(), expected);
    const QStringList indexes = side.indexes();
    for (const QString& index : kIndexes) {
        QVERIFY2(indexes.contains(index), qPrintable(index));
    }
    const QList<QVariantList> versions =
        side.rows(QStringLiteral("SELECT version, applied, program FROM schema_version ORDER BY version"));
    QCOMPARE(versions.size(), knownSchemaVersion());
    for (int i = 0; i < versions.size(); ++i) {
        QCOMPARE(versions[i].value(0).toInt(), i + 1);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(versions[i].value(1).toString())
                    .hasMatch());
        QVERIFY(!versions[i].value(2).toString().isEmpty());
    }
    // The audit trail's guards are there whatever the release had.
    QCOMPARE(
        side.exec(QStringLiteral("INSERT INTO audit(stamp, action) VALUES ('2026/12/16 12:00:00', 'login')")),
        QString());
    QVERIFY(!side.exec(QStringLiteral("DELETE FROM audit")).isEmpty());

    log.clear();
    QVERIFY(open(driver).ok);
    closeDB();
    QVERIFY(log.at({QStringLiteral("WARNING"), QStringLiteral("ERROR")}).isEmpty());
    QCOMPARE(side.rows(QStringLiteral("SELECT version FROM schema_version")).size(), knownSchemaVersion());
}

// A file written between two releases removed a report's scores and recording with its row;
// the trash keeps them, so step 1 takes that trigger away.
void TestSchema::oldCascadeTriggerGoes() {
    QVERIFY(prepare(kSqlite, QStringLiteral("trash_release")));
    {
        Side side(kSqlite, path());
        QCOMPARE(
            side.exec(QStringLiteral(
                "CREATE TRIGGER report_extras_gone AFTER DELETE ON report BEGIN DELETE FROM report_score "
                "WHERE sn = old.sn AND userid = old.userid; DELETE FROM report_recording WHERE sn = "
                "old.sn AND userid = old.userid; END")),
            QString());
    }
    QVERIFY(open(kSqlite).ok);
    closeDB();
    Side side(kSqlite, path());
    QCOMPARE(side.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY 1")),
             (QStringList{QStringLiteral("audit_chain_no_delete"), QStringLiteral("audit_chain_no_update"),
                          QStringLiteral("audit_no_delete"), QStringLiteral("audit_no_update")}));
    QCOMPARE(side.exec(QStringLiteral("DELETE FROM report WHERE sn = '20261216095000'")), QString());
    QCOMPARE(side.rows(QStringLiteral("SELECT count(*) FROM report_score")).value(0).value(0).toInt(), 1);
}

void TestSchema::newerSchemaIsNotWritten_data() {
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << kSqlite;
    QTest::newRow("postgresql") << kServer;
}

// A database a newer program has changed is left as it is: the store does not open, and the
// operator learns which version wrote it.
void TestSchema::newerSchemaIsNotWritten() {
    QFETCH(QString, driver);
    SKIP_WITHOUT_SERVER(driver);
    QVERIFY(prepare(driver, QStringLiteral("trash_release")));
    QVERIFY(open(driver).ok);
    closeDB();
    const int newer = knownSchemaVersion() + 1;
    Side side(driver, path());
    QCOMPARE(side.exec(QStringLiteral("INSERT INTO schema_version(version, applied, program) VALUES (%1, "
                                      "'2027/01/05 08:00:00', '9.1')")
                           .arg(newer)),
             QString());
    // No account left: a program that wrote would make one.
    QCOMPARE(side.exec(QStringLiteral("DELETE FROM account_role")), QString());
    QCOMPARE(side.exec(QStringLiteral("DELETE FROM \"user\"")), QString());
    const QMap<QString, QList<QVariantList>> before = side.everything();
    const QByteArray bytes = fileBytes(path());

    test::LogCapture log;
    const StoreOpen opened =
        openStore(config(driver), [] { return std::optional<QString>(QStringLiteral("pw")); });
    QVERIFY(!opened.ok);
    QVERIFY(opened.schema.has_value());
    QCOMPARE(opened.schema->verdict, SchemaState::Verdict::Newer);
    QCOMPARE(opened.schema->found, newer);
    QCOMPARE(opened.schema->known, knownSchemaVersion());
    QCOMPARE(opened.schema->program, QStringLiteral("9.1"));
    QVERIFY(opened.error.contains(QStringLiteral("9.1")));
    QCOMPARE(log.errors().size(), 1);
    QVERIFY(!isDBOpen());

    QCOMPARE(side.everything(), before);
    if (driver == kSqlite) {
        QCOMPARE(fileBytes(path()), bytes);
    }
}

// A workstation's role that may not create tables meets a server of an earlier release: it is
// told the version the administrator must bring, with one log entry and nothing changed; once
// the owner has brought it up to date, the same role works.
void TestSchema::roleWithoutCreateRightIsTold() {
    SKIP_WITHOUT_SERVER(kServer);
    QVERIFY(prepare(kServer, QStringLiteral("server_release")));
    Side side(kServer, {});
    const QMap<QString, QList<QVariantList>> before = side.everything();
    QCOMPARE(side.createRight(false), QString());

    test::LogCapture log;
    const StoreOpen refused = open(kServer);
    QVERIFY(!refused.ok);
    QVERIFY(refused.schema.has_value());
    QCOMPARE(refused.schema->verdict, SchemaState::Verdict::NeedsAdministrator);
    QCOMPARE(refused.schema->found, 0);
    QCOMPARE(refused.schema->known, knownSchemaVersion());
    QCOMPARE(log.errors().size(), 1);
    QVERIFY2(log.errors().first().contains(QStringLiteral("may not change the schema")),
             qPrintable(log.errors().first()));
    QCOMPARE(side.everything(), before);

    QCOMPARE(side.createRight(true), QString());
    QVERIFY(open(kServer).ok);
    closeDB();
    QCOMPARE(side.createRight(false), QString());
    log.clear();
    const StoreOpen opened = open(kServer);
    QVERIFY2(opened.ok, qPrintable(opened.error));
    QVERIFY(log.errors().isEmpty());
}

// Two workstations started together on a server of an earlier release: both open, and each
// step is applied once (without the advisory lock one of them fails on the other's tables).
void TestSchema::twoStartsApplyEachStepOnce() {
    SKIP_WITHOUT_SERVER(kServer);
    for (int round = 0; round < 3; ++round) {
        QVERIFY(prepare(kServer, QStringLiteral("trash_release")));
        std::array<QProcess, 2> stations;
        for (QProcess& station : stations) {
            station.start(QStringLiteral(STORE_WORKSTATION),
                          {serverService(), QStringLiteral("patient"), QStringLiteral("2026-12-16T12:00:00"),
                           QStringLiteral("0")});
        }
        for (QProcess& station : stations) {
            QVERIFY(station.waitForReadyRead(30000));
            QCOMPARE(station.readLine().trimmed(), QByteArray("ready"));
            station.write("go\n");
        }
        for (QProcess& station : stations) {
            QVERIFY(station.waitForFinished(30000));
            QCOMPARE(station.exitCode(), 0);
        }
        Side side(kServer, {});
        QCOMPARE(side.rows(QStringLiteral("SELECT version FROM schema_version")).size(),
                 knownSchemaVersion());
    }
}

void TestSchema::queriesUseIndexes_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("index");
    const struct {
        const char* name;
        const char* query;
        const char* index;
    } cases[] = {
        {"patient list", "SELECT id, userid, name FROM customer ORDER BY userid DESC", "customer_userid"},
        {"one patient", "SELECT id, userid, name FROM customer WHERE userid = '261215090500'",
         "customer_userid"},
        {"patient name taken", "SELECT id FROM customer WHERE name = 'x'", "customer_name"},
        {"patient's reports",
         "SELECT sn, reportdate, project, score, filepath FROM report WHERE userid = '261215090500' ORDER BY "
         "sn "
         "DESC",
         "report_userid"},
        {"report number claim", "SELECT id FROM report WHERE sn = '20261216095000'", "report_sn"},
        {"report to trash",
         "SELECT id, userid, sn FROM report WHERE sn = '20261216095000' AND userid = '261216094500' ORDER BY "
         "id",
         "report_"},
        {"patient to trash", "SELECT id FROM customer WHERE userid = '261216094500' ORDER BY id",
         "customer_userid"},
    };
    for (const QString& driver : {kSqlite, kServer}) {
        for (const auto& c : cases) {
            QTest::newRow(qPrintable(driver + QLatin1Char(' ') + QLatin1String(c.name)))
                << driver << QString::fromLatin1(c.query) << QString::fromLatin1(c.index);
        }
    }
}

// The pages' lookups find their rows through an index, not by reading every row. The server's
// planner is told not to scan when it has another way, so that a few rows show the same plan
// as many.
void TestSchema::queriesUseIndexes() {
    QFETCH(QString, driver);
    QFETCH(QString, query);
    QFETCH(QString, index);
    SKIP_WITHOUT_SERVER(driver);
    QVERIFY(prepare(driver, QStringLiteral("trash_release")));
    QVERIFY(open(driver).ok);
    closeDB();
    Side side(driver, path());
    QString plan;
    if (driver == kSqlite) {
        for (const QVariantList& row : side.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + query)) {
            plan += row.value(3).toString() + QLatin1Char('\n');
        }
        QVERIFY2(plan.contains(QStringLiteral("USING INDEX ") + index) ||
                     plan.contains(QStringLiteral("USING COVERING INDEX ") + index),
                 qPrintable(plan));
        QVERIFY2(!plan.contains(QRegularExpression(QStringLiteral("SCAN \\w+\\s*$"),
                                                   QRegularExpression::MultilineOption)),
                 qPrintable(plan));
        return;
    }
    QCOMPARE(side.exec(QStringLiteral("SET enable_seqscan = off")), QString());
    plan = side.column(QStringLiteral("EXPLAIN ") + query).join(QLatin1Char('\n'));
    QVERIFY2(plan.contains(QStringLiteral(" using ") + index), qPrintable(plan));
    QVERIFY2(!plan.contains(QStringLiteral("Seq Scan")), qPrintable(plan));
}

QTEST_GUILESS_MAIN(TestSchema)
#include "test_schema.moc"
