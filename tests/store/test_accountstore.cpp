// Accounts with roles and the audit trail on both engines: a temporary SQLite file, and the
// throw-away PostgreSQL cluster named by $TAVLIN_PG_SERVICE (those rows are skipped without it).
#include "base/clock.h"
#include "store/accounts.h"
#include "store/audit.h"
#include "store/mysqlite.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace tavlin;

namespace {

const QString kSqlite = QStringLiteral("sqlite");
const QString kServer = QStringLiteral("postgresql");
const QString kInitial = QStringLiteral("Init-Pw-4711");

QString serverService() {
    return qEnvironmentVariable("TAVLIN_PG_SERVICE");
}

// A plain connection beside the store, to set the stage and to look at what was stored.
class Side {
public:
    Side(const QString& driver, const QString& file)
        : m_name(QStringLiteral("side-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            driver == kServer ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
        if (driver == kServer) {
            db.setConnectOptions(QStringLiteral("service=") + serverService());
        } else {
            db.setDatabaseName(file);
        }
        db.open();
    }
    ~Side() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;
    QString exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        return q.exec(sql) ? QString() : q.lastError().text();
    }

private:
    QString m_name;
};

void addDriverRows() {
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << kSqlite;
    QTest::newRow("postgresql") << kServer;
}

} // namespace

#define OPEN_STORE(driver, initial)                                                                          \
    do {                                                                                                     \
        if ((driver) == kServer && serverService().isEmpty()) {                                              \
            QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first");            \
        }                                                                                                    \
        QVERIFY(openFresh(driver, initial));                                                                 \
    } while (false)

class TestAccountStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    ManualClock m_clock{QDateTime(QDate(2026, 12, 16), QTime(8, 0, 0))};

    QString file() const { return QDir(m_dir->path()).filePath(QStringLiteral("info.sqlite")); }

    DatabaseConfig config(const QString& driver) const {
        DatabaseConfig c;
        if (driver == kServer) {
            c.driver = DatabaseConfig::Driver::Postgresql;
            c.service = serverService();
        } else {
            c.path = file();
        }
        return c;
    }

    bool openFresh(const QString& driver, const QString& initial) {
        if (driver == kServer) {
            Side side(driver, file());
            const QString dropped = side.exec(
                QStringLiteral("drop table if exists schema_version, customer, report, \"user\", document, "
                               "numberclaim, account_role, audit;"));
            if (!dropped.isEmpty()) {
                qWarning("%s", qPrintable(dropped));
                return false;
            }
        }
        const StoreOpen opened = openStore(config(driver), [initial] {
            return initial.isEmpty() ? std::nullopt : std::optional<QString>(initial);
        });
        if (!opened.ok) {
            qWarning("%s", qPrintable(opened.error));
        }
        return opened.ok;
    }

    QString stamp() const { return timeStamp(m_clock.now()); }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_clock.set(QDateTime(QDate(2026, 12, 16), QTime(8, 0, 0)));
        setAuditClock(&m_clock);
        setAuditWorkstation(QStringLiteral("room-2"));
        setAuditAccount(QString());
    }
    void cleanup() {
        closeDB();
        setAuditClock(nullptr);
        m_dir.reset();
    }

    // The first account is the administrator and must replace the initial password first.
    void firstAdministrator_data() { addDriverRows(); }
    void firstAdministrator() {
        QFETCH(QString, driver);
        OPEN_STORE(driver, kInitial);
        LoginCheck login = checkLogin(QStringLiteral("admin"), kInitial);
        QCOMPARE(login.verdict, LoginVerdict::Accepted);
        QCOMPARE(login.account.role, Role::Administrator);
        QVERIFY(login.account.mustChange);
        QVERIFY(setOwnPassword(login.account.id, hashPassword(QStringLiteral("mine-2026")), stamp()));
        QCOMPARE(checkLogin(QStringLiteral("admin"), kInitial).verdict, LoginVerdict::Refused);
        login = checkLogin(QStringLiteral("admin"), QStringLiteral("mine-2026"));
        QCOMPARE(login.verdict, LoginVerdict::Accepted);
        QVERIFY(!login.account.mustChange);
        // Opening again leaves the roles as they are.
        closeDB();
        QVERIFY(openStore(config(driver), [] { return std::optional<QString>(kInitial); }).ok);
        const auto accounts = listAccounts();
        QVERIFY(accounts);
        QCOMPARE(accounts->size(), 1);
        QCOMPARE(accounts->first().role, Role::Administrator);
        QVERIFY(!accounts->first().mustChange);
    }

    // Added, disabled, enabled again and reset by an administrator.
    void manageAccounts_data() { addDriverRows(); }
    void manageAccounts() {
        QFETCH(QString, driver);
        OPEN_STORE(driver, kInitial);
        const QString pw = QStringLiteral("op-pass-1");
        QCOMPARE(addAccount(QStringLiteral("li"), hashPassword(pw), Role::Operator, stamp()),
                 AccountChange::Done);
        QCOMPARE(addAccount(QStringLiteral("li"), hashPassword(pw), Role::Operator, stamp()),
                 AccountChange::Refused);
        QCOMPARE(addAccount(QString(), hashPassword(pw), Role::Operator, stamp()), AccountChange::Refused);
        LoginCheck li = checkLogin(QStringLiteral("li"), pw);
        QCOMPARE(li.verdict, LoginVerdict::Accepted);
        QCOMPARE(li.account.role, Role::Operator);
        QVERIFY(li.account.mustChange);

        // Disabled: refused exactly as a wrong password.
        QCOMPARE(setAccountDisabled(li.account.id, true), AccountChange::Done);
        QCOMPARE(checkLogin(QStringLiteral("li"), pw).verdict, LoginVerdict::Refused);
        QCOMPARE(setAccountDisabled(li.account.id, false), AccountChange::Done);
        QCOMPARE(checkLogin(QStringLiteral("li"), pw).verdict, LoginVerdict::Accepted);

        QVERIFY(setOwnPassword(li.account.id, hashPassword(QStringLiteral("own")), stamp()));
        QCOMPARE(resetAccountPassword(li.account.id, hashPassword(QStringLiteral("reset-9")), stamp()),
                 AccountChange::Done);
        li = checkLogin(QStringLiteral("li"), QStringLiteral("reset-9"));
        QCOMPARE(li.verdict, LoginVerdict::Accepted);
        QVERIFY(li.account.mustChange);

        // The last enabled administrator stays: nobody could manage the accounts otherwise.
        const LoginCheck admin = checkLogin(QStringLiteral("admin"), kInitial);
        QCOMPARE(setAccountDisabled(admin.account.id, true), AccountChange::Refused);
        QCOMPARE(addAccount(QStringLiteral("chief"), hashPassword(pw), Role::Administrator, stamp()),
                 AccountChange::Done);
        QCOMPARE(setAccountDisabled(admin.account.id, true), AccountChange::Done);
        QCOMPARE(checkLogin(QStringLiteral("admin"), kInitial).verdict, LoginVerdict::Refused);
    }

    // A file of an earlier installation: its accounts get roles, the first one administrator;
    // the initial password is not asked for (only an empty account table needs it).
    void earlierFileGetsRoles() {
        {
            Side side(kSqlite, file());
            QVERIFY(side.exec(QStringLiteral("create table user(id INTEGER PRIMARY KEY AUTOINCREMENT, name "
                                             "TEXT, password TEXT,  updatedate TEXT)"))
                        .isEmpty());
            QVERIFY(
                side.exec(QStringLiteral("insert into user(name, password, updatedate) values('admin', '") +
                          kInitial + QStringLiteral("', 'then'), ('nurse', 'clear-2', 'then')"))
                    .isEmpty());
        }
        QVERIFY(openFresh(kSqlite, kInitial));
        const auto accounts = listAccounts();
        QVERIFY(accounts);
        QCOMPARE(accounts->size(), 2);
        QCOMPARE(accounts->at(0).role, Role::Administrator);
        QVERIFY(!accounts->at(0).mustChange);
        QCOMPARE(accounts->at(1).role, Role::Operator);
        QVERIFY(!accounts->at(1).mustChange);
        // The clear password is turned into its hash at the first login.
        QCOMPARE(checkLogin(QStringLiteral("nurse"), QStringLiteral("clear-2")).verdict,
                 LoginVerdict::Accepted);
        QCOMPARE(checkLogin(QStringLiteral("nurse"), QStringLiteral("clear-2")).verdict,
                 LoginVerdict::Accepted);
        QCOMPARE(checkLogin(QStringLiteral("nurse"), QStringLiteral("wrong")).verdict, LoginVerdict::Refused);
    }

    // Appended entries are read back by filter; UPDATE and DELETE through the store fail.
    void auditIsAppendOnly_data() { addDriverRows(); }
    void auditIsAppendOnly() {
        QFETCH(QString, driver);
        OPEN_STORE(driver, QString());
        setAuditAccount(QStringLiteral("li"));
        QVERIFY(audit(Action::Login));
        QVERIFY(audit(Action::PatientCreated, QStringLiteral("261216080000")));
        m_clock.set(QDateTime(QDate(2026, 12, 18), QTime(9, 30, 0)));
        setAuditAccount(QStringLiteral("wang"));
        QVERIFY(audit(Action::ReportMade, QStringLiteral("261216080000"), QStringLiteral("20261218093000"),
                      QStringLiteral("快速肌电评估, \"85.0\"")));

        auto all = readAudit({});
        QVERIFY(all);
        QCOMPARE(all->size(), 3);
        const AuditEntry made = all->at(2);
        QCOMPARE(made.stamp, QStringLiteral("2026/12/18 09:30:00"));
        QCOMPARE(made.account, QStringLiteral("wang"));
        QCOMPARE(made.workstation, QStringLiteral("room-2"));
        QCOMPARE(made.action, QStringLiteral("report-made"));
        QCOMPARE(made.sn, QStringLiteral("20261218093000"));

        QCOMPARE(readAudit({QDate(2026, 12, 16), QDate(2026, 12, 16), {}, {}})->size(), 2);
        QCOMPARE(readAudit({QDate(2026, 12, 17), {}, {}, {}})->size(), 1);
        QCOMPARE(readAudit({{}, {}, QStringLiteral("li"), {}})->size(), 2);
        QCOMPARE(readAudit({{}, {}, {}, QStringLiteral("261216080000")})->size(), 2);
        QCOMPARE(readAudit({{}, {}, QStringLiteral("li"), QStringLiteral("261216080000")})->size(), 1);

        QVERIFY(!UpdateDB(QStringLiteral("update audit set account = ? where action = ?;"),
                          {QStringLiteral("nobody"), QStringLiteral("login")}));
        QVERIFY(!UpdateDB(QStringLiteral("delete from audit where account = ?;"), {QStringLiteral("li")}));
        if (driver == kServer) {
            QVERIFY(!UpdateDB(QStringLiteral("truncate audit;")));
        }
        const auto after = readAudit({});
        QVERIFY(after);
        QCOMPARE(after->size(), 3);
        QCOMPARE(after->at(0).account, QStringLiteral("li"));

        const QByteArray csv = auditCsv(*after);
        QVERIFY(csv.startsWith(
            "\xEF\xBB\xBFtime,account,workstation,action,patient ID,report number,detail\r\n"));
        QVERIFY(csv.endsWith(QStringLiteral("2026/12/18 09:30:00,wang,room-2,report-made,261216080000,"
                                            "20261218093000,\"快速肌电评估, \"\"85.0\"\"\"\r\n")
                                 .toUtf8()));
    }

    // The export's cells are those of every CSV the program writes: formula-like text stays text.
    void auditCsvKeepsFormulasAsText() {
        const QByteArray csv = auditCsv({{QStringLiteral("2026/12/18 09:30:00"),
                                          QStringLiteral("=1+1"),
                                          QStringLiteral("@room"),
                                          QStringLiteral("login"),
                                          {},
                                          {},
                                          QStringLiteral("=HYPERLINK(\"http://x\",\"y\")")}});
        QVERIFY2(
            csv.endsWith(
                "2026/12/18 09:30:00,'=1+1,'@room,login,,,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\r\n"),
            csv.constData());
    }
};

QTEST_GUILESS_MAIN(TestAccountStore)
#include "test_accountstore.moc"
