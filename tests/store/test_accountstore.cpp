// Accounts with roles and the audit trail on both engines: a temporary SQLite file, and the
// throw-away PostgreSQL cluster named by $TAVLIN_PG_SERVICE (those rows are skipped without it).
#include "base/clock.h"
#include "logcapture.h"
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

// Checks accounts, logins and the hash-chained audit trail, mostly with the same test body on
// SQLite and PostgreSQL. A data function supplies the driver, OPEN_STORE skips the row or opens a
// fresh store, and the test then works through the store's functions. Side reaches the same
// database without the store, to lay down an older file or to tamper with entries; that is done
// while the store is closed, and the next opening is part of what is tested. The audit clock,
// workstation and account are global settings, so init sets them anew for each test and cleanup
// detaches the clock.
const QString kSqlite = QStringLiteral("sqlite");
const QString kServer = QStringLiteral("postgresql");
// Handed to the store as the installation's initial password; earlierFileGetsRoles also writes it
// in clear into an old table, to stand for an account still using it.
const QString kInitial = QStringLiteral("Init-Pw-4711");

// Empty when the variable is unset, which OPEN_STORE takes as the sign to skip.
QString serverService() {
    return qEnvironmentVariable("TAVLIN_PG_SERVICE");
}

// A plain connection beside the store, to set the stage and to look at what was stored.
class Side {
public:
    // The random part keeps connection names apart; adding a connection under a name in use would
    // replace the earlier one. `file` matters for SQLite alone, as the server is found through its
    // libpq service.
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
    // The handle from database() is a temporary that is gone by the end of its statement, so
    // removeDatabase finds no copy still in use. Passing false keeps the lookup from opening the
    // connection again.
    ~Side() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // A copy would close and remove the same named connection a second time.
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;
    // Gives an empty string on success and the engine's message on failure, so comparing the
    // result with QString() puts the reason into the test output.
    QString exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        return q.exec(sql) ? QString() : q.lastError().text();
    }

private:
    QString m_name;
};

// Shared by the data functions of tests that run unchanged on both engines; each row becomes a run
// of its own with its own init and cleanup.
void addDriverRows() {
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << kSqlite;
    QTest::newRow("postgresql") << kServer;
}

} // namespace

// A macro and not a function because QSKIP and QVERIFY leave the function they stand in: inside a
// helper they would end the helper while the test ran on without a store. The do-while makes it a
// single statement that takes a semicolon.
#define OPEN_STORE(driver, initial)                                                                          \
    do {                                                                                                     \
        if ((driver) == kServer && serverService().isEmpty()) {                                              \
            QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first");            \
        }                                                                                                    \
        QVERIFY(openFresh(driver, initial));                                                                 \
    } while (false)

// Every test starts from an empty temporary directory, a clock at 08:00 on 16 December 2026 and no
// audit account. Tests may change these freely, since init puts them back.
class TestAccountStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Lives as long as the test object; cleanup empties it so that a line logged in one test
    // cannot satisfy another.
    tavlin::test::LogCapture m_log;
    ManualClock m_clock{QDateTime(QDate(2026, 12, 16), QTime(8, 0, 0))};

    // Needs m_dir, so it may be called between init and cleanup only.
    QString file() const { return QDir(m_dir->path()).filePath(QStringLiteral("info.sqlite")); }

    // For SQLite just the path is set and the driver stays at its default; the server gets its
    // service name and no path.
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

    // Only the server needs clearing, because a SQLite file lies in a directory made new for each
    // test. An existing SQLite file is left as it is, and the tests of earlier files rely on that:
    // they fill the file first and then call this.
    bool openFresh(const QString& driver, const QString& initial) {
        if (driver == kServer) {
            Side side(driver, file());
            // One statement drops all the tables, so references among them do not dictate an
            // order. A table the store gains later has to be added here, or its rows would last
            // from one test to the next. "user" is quoted because it is a reserved word in
            // PostgreSQL.
            const QString dropped = side.exec(
                QStringLiteral("drop table if exists schema_version, customer, report, \"user\", document, "
                               "numberclaim, account_role, audit, audit_chain, login_failure;"));
            if (!dropped.isEmpty()) {
                qWarning("%s", qPrintable(dropped));
                return false;
            }
        }
        // An empty `initial` is passed on as no password at all, which is not the same as an empty
        // password.
        const StoreOpen opened = openStore(config(driver), [initial] {
            return initial.isEmpty() ? std::nullopt : std::optional<QString>(initial);
        });
        if (!opened.ok) {
            qWarning("%s", qPrintable(opened.error));
        }
        return opened.ok;
    }

    // Taken from the test clock, so stamps do not depend on when the test runs.
    QString stamp() const { return timeStamp(m_clock.now()); }

private slots:
    // Runs before every data row. The clock is set back because auditIsAppendOnly moves it, and
    // the account is cleared because tests leave their own name in it.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_clock.set(QDateTime(QDate(2026, 12, 16), QTime(8, 0, 0)));
        setAuditClock(&m_clock);
        setAuditWorkstation(QStringLiteral("room-2"));
        setAuditAccount(QString());
    }
    // The store is closed first, so that nothing has the file open when the directory is deleted.
    // The audit code then lets go of its pointer to m_clock, a member of this object.
    void cleanup() {
        closeDB();
        setAuditClock(nullptr);
        m_dir.reset();
        m_log.clear();
    }

    // The first account is the administrator and must replace the initial password first.
    void firstAdministrator_data() { addDriverRows(); }
    // Logs in with the initial password, replaces it and then opens the store again with the same
    // initial password on offer.
    void firstAdministrator() {
        QFETCH(QString, driver);
        OPEN_STORE(driver, kInitial);
        LoginCheck login = checkLogin(QStringLiteral("admin"), kInitial);
        QCOMPARE(login.verdict, LoginVerdict::Accepted);
        QCOMPARE(login.account.role, Role::Administrator);
        QVERIFY(login.account.mustChange);
        QVERIFY(setOwnPassword(login.account.id, hashPassword(QStringLiteral("mine-2026")), stamp()));
        // The initial password must stop working once it is replaced, or it would remain a second
        // way in.
        QCOMPARE(checkLogin(QStringLiteral("admin"), kInitial).verdict, LoginVerdict::Refused);
        login = checkLogin(QStringLiteral("admin"), QStringLiteral("mine-2026"));
        QCOMPARE(login.verdict, LoginVerdict::Accepted);
        // A password the owner sets clears the flag; one set by an administrator raises it, as
        // manageAccounts shows.
        QVERIFY(!login.account.mustChange);
        // Opening again leaves the roles as they are.
        closeDB();
        // The initial password is offered again on purpose: it must neither add a second account
        // nor bring back the duty to change.
        QVERIFY(openStore(config(driver), [] { return std::optional<QString>(kInitial); }).ok);
        const auto accounts = listAccounts();
        QVERIFY(accounts);
        QCOMPARE(accounts->size(), 1);
        QCOMPARE(accounts->first().role, Role::Administrator);
        QVERIFY(!accounts->first().mustChange);
    }

    // Added, disabled, enabled again and reset by an administrator.
    void manageAccounts_data() { addDriverRows(); }
    // Follows one operator through the steps and rereads the account by logging in, since
    // LoginCheck carries the role and the mustChange flag.
    void manageAccounts() {
        QFETCH(QString, driver);
        OPEN_STORE(driver, kInitial);
        const QString pw = QStringLiteral("op-pass-1");
        QCOMPARE(addAccount(QStringLiteral("li"), hashPassword(pw), Role::Operator, stamp()),
                 AccountChange::Done);
        // The name is taken now, so the same call that just succeeded is refused; the empty name
        // below is refused as well.
        QCOMPARE(addAccount(QStringLiteral("li"), hashPassword(pw), Role::Operator, stamp()),
                 AccountChange::Refused);
        QCOMPARE(addAccount(QString(), hashPassword(pw), Role::Operator, stamp()), AccountChange::Refused);
        LoginCheck li = checkLogin(QStringLiteral("li"), pw);
        QCOMPARE(li.verdict, LoginVerdict::Accepted);
        QCOMPARE(li.account.role, Role::Operator);
        // The password was picked by whoever made the account, so its owner has to replace it.
        QVERIFY(li.account.mustChange);

        // Disabled: refused exactly as a wrong password.
        QCOMPARE(setAccountDisabled(li.account.id, true), AccountChange::Done);
        // The verdict is the one a wrong password gets, so the login does not give away that the
        // account exists but is disabled.
        QCOMPARE(checkLogin(QStringLiteral("li"), pw).verdict, LoginVerdict::Refused);
        QCOMPARE(setAccountDisabled(li.account.id, false), AccountChange::Done);
        QCOMPARE(checkLogin(QStringLiteral("li"), pw).verdict, LoginVerdict::Accepted);

        // The owner's own password clears mustChange first, so the flag seen after the reset must
        // come from the reset.
        QVERIFY(setOwnPassword(li.account.id, hashPassword(QStringLiteral("own")), stamp()));
        QCOMPARE(resetAccountPassword(li.account.id, hashPassword(QStringLiteral("reset-9")), stamp()),
                 AccountChange::Done);
        li = checkLogin(QStringLiteral("li"), QStringLiteral("reset-9"));
        QCOMPARE(li.verdict, LoginVerdict::Accepted);
        QVERIFY(li.account.mustChange);

        // The last enabled administrator stays: nobody could manage the accounts otherwise.
        const LoginCheck admin = checkLogin(QStringLiteral("admin"), kInitial);
        // "admin" is the only administrator here. Once "chief" is added as a second one, the same
        // call goes through.
        QCOMPARE(setAccountDisabled(admin.account.id, true), AccountChange::Refused);
        QCOMPARE(addAccount(QStringLiteral("chief"), hashPassword(pw), Role::Administrator, stamp()),
                 AccountChange::Done);
        QCOMPARE(setAccountDisabled(admin.account.id, true), AccountChange::Done);
        QCOMPARE(checkLogin(QStringLiteral("admin"), kInitial).verdict, LoginVerdict::Refused);
    }

    // A file of an earlier installation: its accounts get roles, the first one administrator;
    // no account is made from the initial password, but an account still on it must change it.
    void earlierFileGetsRoles() {
        {
            // The inner block ends this connection before the store opens the file. The table has
            // four columns and nothing about roles.
            Side side(kSqlite, file());
            QVERIFY(side.exec(QStringLiteral("create table user(id INTEGER PRIMARY KEY AUTOINCREMENT, name "
                                             "TEXT, password TEXT,  updatedate TEXT)"))
                        .isEmpty());
            // The rows get ids 1 to 4 in this order: on the initial password, on another clear
            // password, with an empty password, and with NULL. The indexes 0 to 3 used below
            // follow it.
            QVERIFY(
                side.exec(QStringLiteral("insert into user(name, password, updatedate) values('admin', '") +
                          kInitial +
                          QStringLiteral("', 'then'), ('nurse', 'clear-2', 'then'), ('blank', '', 'then'), "
                                         "('locked', NULL, 'then')"))
                    .isEmpty());
        }
        QVERIFY(openFresh(kSqlite, kInitial));
        const auto accounts = listAccounts();
        QVERIFY(accounts);
        // Four and not five: the initial password did not create an account beside those already
        // there.
        QCOMPARE(accounts->size(), 4);
        QCOMPARE(accounts->at(0).role, Role::Administrator);
        // Still on the installation's initial password, or on none: the next login changes it.
        QVERIFY(accounts->at(0).mustChange);
        // Accounts after the first become operators. "nurse" has a password of its own, so nothing
        // forces a change, while "blank" has an empty one and must set it.
        QCOMPARE(accounts->at(1).role, Role::Operator);
        QVERIFY(!accounts->at(1).mustChange);
        QVERIFY(accounts->at(2).mustChange);
        // No stored password at all: refused alone, logged by id, nobody else locked out.
        const qlonglong noPassword = accounts->at(3).id;
        // NULL differs from an empty password: typing nothing does not open this account, whereas
        // "blank", stored as '', accepts an empty entry below.
        QCOMPARE(checkLogin(QStringLiteral("locked"), QString()).verdict, LoginVerdict::Refused);
        QCOMPARE(checkLogin(QStringLiteral("locked"), QStringLiteral("any")).verdict, LoginVerdict::Refused);
        QVERIFY(m_log.lines().contains(
            QStringLiteral("WARNING: Login refused: account id %1 has no stored password").arg(noPassword)));
        QCOMPARE(checkLogin(QStringLiteral("admin"), kInitial).verdict, LoginVerdict::Accepted);
        QCOMPARE(checkLogin(QStringLiteral("blank"), QString()).verdict, LoginVerdict::Accepted);
        // The clear password is turned into its hash at the first login.
        QCOMPARE(checkLogin(QStringLiteral("nurse"), QStringLiteral("clear-2")).verdict,
                 LoginVerdict::Accepted);
        // The same login again, this time against the hash the first one wrote; the wrong password
        // after it shows that the hash really is compared.
        QCOMPARE(checkLogin(QStringLiteral("nurse"), QStringLiteral("clear-2")).verdict,
                 LoginVerdict::Accepted);
        QCOMPARE(checkLogin(QStringLiteral("nurse"), QStringLiteral("wrong")).verdict, LoginVerdict::Refused);
    }

    // Refusals in a row are kept per account in the store: a restart of the program does not
    // reset them; a right password does.
    void loginFailuresOutliveARestart_data() { addDriverRows(); }
    // Times are passed to checkLogin directly, so the count and the last failure can be checked
    // exactly without moving m_clock.
    void loginFailuresOutliveARestart() {
        QFETCH(QString, driver);
        OPEN_STORE(driver, kInitial);
        QCOMPARE(
            addAccount(QStringLiteral("li"), hashPassword(QStringLiteral("li-pw")), Role::Operator, stamp()),
            AccountChange::Done);
        const QDateTime first = m_clock.now();
        // Attempt i happens i seconds after `first` and reports i failures, so the last one leaves
        // a count of 10 at `first` plus 10 seconds.
        for (int i = 1; i <= 10; ++i) {
            const LoginCheck refused =
                checkLogin(QStringLiteral("admin"), QStringLiteral("wrong"), first.addSecs(i));
            QCOMPARE(refused.verdict, LoginVerdict::Refused);
            QCOMPARE(refused.failures, i);
        }
        // A name without an account is refused too, but no count is kept for it.
        QCOMPARE(checkLogin(QStringLiteral("nobody"), QStringLiteral("wrong"), first).failures, 0);
        closeDB();
        QVERIFY(openStore(config(driver), [] { return std::optional<QString>(kInitial); }).ok);
        const std::optional<LoginFailures> kept = loginFailures(QStringLiteral("admin"));
        QVERIFY(kept);
        QCOMPARE(kept->count, 10);
        // Compared as whole seconds since the epoch, so neither the time zone nor the fraction of
        // a second that comes back from the store matters.
        QCOMPARE(kept->last.toSecsSinceEpoch(), first.addSecs(10).toSecsSinceEpoch());
        // Another account's count is its own.
        QCOMPARE(loginFailures(QStringLiteral("li"))->count, 0);
        // The count goes on from the stored 10 after the reopening, which makes this failure the
        // eleventh.
        QCOMPARE(checkLogin(QStringLiteral("admin"), QStringLiteral("wrong"), first.addSecs(99)).failures,
                 11);
        // Eleven failures do not make checkLogin turn away the right password; it is accepted and
        // sets the count back to 0.
        QCOMPARE(checkLogin(QStringLiteral("admin"), kInitial).verdict, LoginVerdict::Accepted);
        QCOMPARE(loginFailures(QStringLiteral("admin"))->count, 0);
        QCOMPARE(loginFailures(QStringLiteral("nobody"))->count, 0);
    }

    // Entries changed, removed or added outside the program break the chain (with the guards
    // dropped, which the next start logs before making them again); the break is found where
    // it is, on both engines.
    void auditChainFindsEditsOutside_data() {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("brokenAt"); // entry id; 0: the chain's start
        for (const QString& driver : {kSqlite, kServer}) {
            const QByteArray d = driver.toLatin1();
            // -1 means the chain must stay intact. This row also skips the tampering, so it shows
            // that closing and opening alone break nothing.
            QTest::addRow("%s, nothing", d.constData()) << driver << QString() << -1;
            // A deleted entry cannot be reported itself. The break shows at the next one left,
            // entry 3, which was chained to the missing entry 2.
            QTest::addRow("%s, middle entry deleted", d.constData())
                << driver << QStringLiteral("delete from audit where id = 2") << 3;
            QTest::addRow("%s, first entry deleted", d.constData())
                << driver << QStringLiteral("delete from audit where id = 1") << 2;
            // A changed entry no longer fits its own hash, so the break is at that entry and not
            // at the one after it.
            QTest::addRow("%s, detail changed", d.constData())
                << driver << QStringLiteral("update audit set detail = 'nothing' where id = 3") << 3;
            QTest::addRow("%s, account changed", d.constData())
                << driver << QStringLiteral("update audit set account = 'li' where id = 1") << 1;
            // Four entries exist by then, so this row gets id 5. It is written without a hash and
            // fails there.
            QTest::addRow("%s, entry added", d.constData())
                << driver
                << QStringLiteral("insert into audit(stamp, account, workstation, action) values('2026/12/16 "
                                  "08:00:00', 'li', 'room-2', 'login')")
                << 5;
            QTest::addRow("%s, start record deleted", d.constData())
                << driver << QStringLiteral("delete from audit_chain") << 0;
        }
    }
    // Builds a sound chain of four entries, closes the store, edits the database from the side,
    // opens the store again and checks where the break is found.
    void auditChainFindsEditsOutside() {
        QFETCH(QString, driver);
        QFETCH(QString, edit);
        QFETCH(int, brokenAt);
        OPEN_STORE(driver, QString());
        setAuditAccount(QStringLiteral("admin"));
        QVERIFY(audit(Action::Login));
        QVERIFY(audit(Action::PatientCreated, QStringLiteral("261216080000")));
        QVERIFY(audit(Action::ReportMade, QStringLiteral("261216080000"), QStringLiteral("20261216080500"),
                      QStringLiteral("快速肌电评估")));
        QVERIFY(audit(Action::NameChanged, {}, {}, QStringLiteral("old name: a; new name: b")));
        AuditChainCheck check = verifyAuditChain();
        // Makes sure the chain was sound beforehand, so that a break found later comes from the
        // edit.
        QVERIFY(check.read && check.intact);
        QCOMPARE(check.startsAfter, 0);
        closeDB();
        if (!edit.isEmpty()) {
            Side side(driver, file());
            // The triggers have to go first or they would reject the edit. PostgreSQL has one on
            // each table and wants the table named in the drop; SQLite has separate ones for
            // update and delete and drops them by name alone.
            const QStringList guards =
                driver == kServer
                    ? QStringList{QStringLiteral("drop trigger audit_no_change on audit"),
                                  QStringLiteral("drop trigger audit_chain_no_change on audit_chain")}
                    : QStringList{QStringLiteral("drop trigger audit_no_update"),
                                  QStringLiteral("drop trigger audit_no_delete"),
                                  QStringLiteral("drop trigger audit_chain_no_delete")};
            // The edit comes last, after the guards are gone. Comparing with an empty string also
            // catches a guard that was renamed or is not there.
            for (const QString& sql : guards + QStringList{edit}) {
                QCOMPARE(side.exec(sql), QString());
            }
        }
        // Opening makes the guards again but must not rehash the entries, or the edit would be
        // covered up.
        QVERIFY(openStore(config(driver), [] { return std::optional<QString>(); }).ok);
        check = verifyAuditChain();
        QVERIFY(check.read);
        QCOMPARE(check.intact, brokenAt < 0);
        if (brokenAt >= 0) {
            QCOMPARE(check.brokenAt, qlonglong(brokenAt));
            QVERIFY(!check.problem.isEmpty());
            // One guard per engine stands for the rest; each must be among those dropped above.
            const QString guard =
                driver == kServer ? QStringLiteral("audit_no_change") : QStringLiteral("audit_no_delete");
            QVERIFY2(
                m_log.lines().contains(
                    QStringLiteral("ERROR: Audit trail guard %1 was removed outside the program; made again")
                        .arg(guard)),
                qPrintable(m_log.lines().join('\n')));
            // The guards are back: no more deleting through the store.
            QVERIFY(!UpdateDB(QStringLiteral("delete from audit;")));
        }
        // New entries go on after the break; the break stays found.
        QVERIFY(audit(Action::Login));
        // A properly chained new entry does not mend the trail: the verdict stays what the edit
        // made it.
        QCOMPARE(verifyAuditChain().intact, brokenAt < 0);
    }

    // The entries of an earlier version have no hash: the chain starts after them, says where,
    // and still notices when they are removed.
    void auditChainStartsAfterEarlierEntries() {
        {
            Side side(kSqlite, file());
            // The audit table as it was before the chain, without a column for a hash.
            QCOMPARE(side.exec(QStringLiteral(
                         "CREATE TABLE audit(id INTEGER PRIMARY KEY AUTOINCREMENT, stamp TEXT "
                         "NOT NULL, account TEXT, workstation TEXT, action TEXT NOT NULL, userid "
                         "TEXT, sn TEXT, detail TEXT)")),
                     QString());
            // These two rows get ids 1 and 2, the numbers expected in the warning and in
            // startsAfter.
            QCOMPARE(
                side.exec(QStringLiteral("insert into audit(stamp, account, action) values('2026/01/02 "
                                         "03:04:05', 'admin', 'login'), ('2026/01/02 03:05:00', 'admin', "
                                         "'backup')")),
                QString());
        }
        // The file already exists and openFresh does not clear SQLite files, so this opening has
        // to upgrade the old table.
        QVERIFY(openFresh(kSqlite, kInitial));
        QVERIFY(m_log.lines().contains(QStringLiteral(
            "WARNING: Audit chain starts after entry 2; the 2 entries before it are not chained")));
        setAuditAccount(QStringLiteral("admin"));
        QVERIFY(audit(Action::Login));
        QVERIFY(audit(Action::Backup));
        AuditChainCheck check = verifyAuditChain();
        QVERIFY(check.read && check.intact);
        // startsAfter is the id of the last unchained entry, here 2; in a trail chained from its
        // first entry it is 0.
        QCOMPARE(check.startsAfter, 2);
        // The two old entries and the two new ones: reading the trail does not leave out those
        // without a hash.
        QCOMPARE(readAudit({})->size(), 4);
        // Opening again starts nothing anew.
        closeDB();
        QVERIFY(openStore(config(kSqlite), [] { return std::optional<QString>(); }).ok);
        // Still 2 with four entries stored. A chain begun anew at each opening would move its
        // start to 4 and drop entries 3 and 4 from the check.
        QCOMPARE(verifyAuditChain().startsAfter, 2);
        closeDB();
        {
            Side side(kSqlite, file());
            // Only a delete follows, so the delete guard is the one that has to go.
            QCOMPARE(side.exec(QStringLiteral("drop trigger audit_no_delete")), QString());
            QCOMPARE(side.exec(QStringLiteral("delete from audit where id = 1")), QString());
        }
        QVERIFY(openStore(config(kSqlite), [] { return std::optional<QString>(); }).ok);
        check = verifyAuditChain();
        QVERIFY(!check.intact);
        // The lost entry had no hash of its own, so the break is reported at 0, the chain's start,
        // and not at an entry id.
        QCOMPARE(check.brokenAt, 0);
    }

    // Appended entries are read back by filter; UPDATE and DELETE through the store fail.
    void auditIsAppendOnly_data() { addDriverRows(); }
    // Makes two entries as "li" on the 16th and one as "wang" on the 18th, so that each filter
    // below gives a count that tells it apart from no filter.
    void auditIsAppendOnly() {
        QFETCH(QString, driver);
        OPEN_STORE(driver, QString());
        setAuditAccount(QStringLiteral("li"));
        QVERIFY(audit(Action::Login));
        QVERIFY(audit(Action::PatientCreated, QStringLiteral("261216080000")));
        m_clock.set(QDateTime(QDate(2026, 12, 18), QTime(9, 30, 0)));
        setAuditAccount(QStringLiteral("wang"));
        // The comma and the quotes in the detail are there for the CSV check at the end.
        QVERIFY(audit(Action::ReportMade, QStringLiteral("261216080000"), QStringLiteral("20261218093000"),
                      QStringLiteral("快速肌电评估, \"85.0\"")));

        auto all = readAudit({});
        QVERIFY(all);
        QCOMPARE(all->size(), 3);
        // Entries come back oldest first, so index 2 is the one just made.
        const AuditEntry made = all->at(2);
        QCOMPARE(made.stamp, QStringLiteral("2026/12/18 09:30:00"));
        QCOMPARE(made.account, QStringLiteral("wang"));
        QCOMPARE(made.workstation, QStringLiteral("room-2"));
        QCOMPARE(made.action, QStringLiteral("report-made"));
        QCOMPARE(made.sn, QStringLiteral("20261218093000"));

        // The filter fields are first day, last day, account and patient ID, and an empty one sets
        // no limit. Both days count in full: from the 16th to the 16th finds the two entries made
        // at 08:00.
        QCOMPARE(readAudit({QDate(2026, 12, 16), QDate(2026, 12, 16), {}, {}})->size(), 2);
        QCOMPARE(readAudit({QDate(2026, 12, 17), {}, {}, {}})->size(), 1);
        QCOMPARE(readAudit({{}, {}, QStringLiteral("li"), {}})->size(), 2);
        QCOMPARE(readAudit({{}, {}, {}, QStringLiteral("261216080000")})->size(), 2);
        // Filters narrow each other: "li" has two entries and the patient has two, but just one
        // belongs to both.
        QCOMPARE(readAudit({{}, {}, QStringLiteral("li"), QStringLiteral("261216080000")})->size(), 1);

        QVERIFY(!UpdateDB(QStringLiteral("update audit set account = ? where action = ?;"),
                          {QStringLiteral("nobody"), QStringLiteral("login")}));
        QVERIFY(!UpdateDB(QStringLiteral("delete from audit where account = ?;"), {QStringLiteral("li")}));
        // Row triggers do not fire on TRUNCATE in PostgreSQL, so it needs a check of its own;
        // SQLite has no such statement.
        if (driver == kServer) {
            QVERIFY(!UpdateDB(QStringLiteral("truncate audit;")));
        }
        const auto after = readAudit({});
        QVERIFY(after);
        QCOMPARE(after->size(), 3);
        // The count alone would miss a changed row, so the first entry's account is looked at too.
        QCOMPARE(after->at(0).account, QStringLiteral("li"));

        const QByteArray csv = auditCsv(*after);
        // The file opens with the UTF-8 byte order mark and its lines end in CRLF. The "t" after
        // \xBF is no hex digit; a heading starting with a letter from a to f would be drawn into
        // the escape.
        QVERIFY(csv.startsWith(
            "\xEF\xBB\xBFtime,account,workstation,action,patient ID,report number,detail\r\n"));
        // The detail holds a comma and quotes, so the cell is put in quotes and each quote inside
        // is doubled: "85.0" becomes ""85.0"".
        QVERIFY(csv.endsWith(QStringLiteral("2026/12/18 09:30:00,wang,room-2,report-made,261216080000,"
                                            "20261218093000,\"快速肌电评估, \"\"85.0\"\"\"\r\n")
                                 .toUtf8()));
    }

    // The export's cells are those of every CSV the program writes: formula-like text stays text.
    void auditCsvKeepsFormulasAsText() {
        // Needs no store: the entry is built by hand, its fields in the order of the CSV columns,
        // with the patient ID and report number left empty.
        const QByteArray csv = auditCsv({{QStringLiteral("2026/12/18 09:30:00"),
                                          QStringLiteral("=1+1"),
                                          QStringLiteral("@room"),
                                          QStringLiteral("login"),
                                          {},
                                          {},
                                          QStringLiteral("=HYPERLINK(\"http://x\",\"y\")")}});
        // Cells starting with = or @ get an apostrophe in front, so =1+1 becomes '=1+1, while the
        // stamp starts with a digit and stays as it is. In the last cell the apostrophe goes
        // inside the quotes, before the text whose own quotes are doubled.
        QVERIFY2(
            csv.endsWith(
                "2026/12/18 09:30:00,'=1+1,'@room,login,,,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\r\n"),
            csv.constData());
    }
};

// Creates a QCoreApplication, which Qt needs to load the SQL drivers, and does without a display.
QTEST_GUILESS_MAIN(TestAccountStore)
#include "test_accountstore.moc"
