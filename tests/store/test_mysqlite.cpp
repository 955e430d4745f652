// The database store on real SQLite files in temporary directories.
#include "config/config.h"
#include "logcapture.h"
#include "sqliteside.h"
#include "store/mysqlite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

// Runs the database store against real SQLite files, one fresh temporary directory for each test
// run. A test opens the store with initDB, drives it through free functions such as UpdateDB,
// selectTable and checkUser, and then reads the same file through a separate SideConnection, which
// shows what was really stored. Those free functions share one open connection, so cleanup must
// close it before the next test starts. A captured log file is the second witness: failures must
// leave error lines there, and passwords and bound values must not appear. The metatype
// declarations let the test tables hold std::optional columns.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)

using namespace tavlin;
using tavlin::test::Locker;
using tavlin::test::LogFile;
using tavlin::test::SideConnection;

namespace {

// Tests search the whole log for this text to prove that it does not leak, so it must stay
// distinctive enough never to occur in an ordinary log line.
const QString kInitialPassword = QStringLiteral("Initial-pw-4711");

// The lambda captures the password by value, so the source it returns stays valid after the
// argument is gone.
InitialPasswordSource fixedPassword(const QString& password) {
    return [password]() -> std::optional<QString> { return password; };
}

// QVERIFY ends in a plain return, so it needs a void function. A failure here is recorded and
// leaves this helper only; the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Builds a database the way an earlier installation left it.
void loadScript(const QString& dbPath, const QString& scriptPath) {
    QFile script(scriptPath);
    QVERIFY(script.open(QIODevice::ReadOnly));
    SideConnection side(dbPath);
    const QString text = QString::fromUtf8(script.readAll());
    // Only a semicolon at a line end separates statements, so a script may hold semicolons inside
    // a line but no string literal with one right before a line break. SkipEmptyParts drops empty
    // pieces; the trimmed() test also drops pieces of mere white space, such as the end of the
    // script.
    for (const QString& statement : text.split(QStringLiteral(";\n"), Qt::SkipEmptyParts)) {
        if (!statement.trimmed().isEmpty()) {
            QVERIFY2(side.exec(statement), qPrintable(statement));
        }
    }
}

// Puts the rows of the three tables into one list, in a fixed table order and by id, so that two
// snapshots can be compared with a single QCOMPARE. A table name cannot be a bound value in SQL,
// hence arg(); the names come from the literals in the loop.
QList<QVariantList> allRows(const QString& dbPath) {
    SideConnection side(dbPath);
    QList<QVariantList> out;
    for (const char* table : {"customer", "report", "user"}) {
        out += side.rows(QStringLiteral("select * from %1 order by id;").arg(QLatin1String(table)));
    }
    return out;
}

} // namespace

// Qt Test calls every private slot as a test, except init, cleanup and the _data slots. A _data
// slot fills the table for the test of the same name, which then runs once for each row, with init
// and cleanup around each of these runs. Rows therefore never see each other's database or log.
class TestMySqlite : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initCreatesSchemaAndAdmin();
    void initKeepsExistingAccounts();
    void initWithoutInitialPassword_data();
    void initWithoutInitialPassword();
    void initialPasswordFromConfigFile_data();
    void initialPasswordFromConfigFile();
    void initRefusesUnusableFile_data();
    void initRefusesUnusableFile();
    void initFailsWhereNoFileCanBeMade_data();
    void initFailsWhereNoFileCanBeMade();
    void earlierInstallationOpensUnchanged();

    void updateReportsStoredChange_data();
    void updateReportsStoredChange();
    void updateIsDurableAndConnectionStaysUsable();
    void batchWaitsForCommit();
    void selectTableRows();
    void selectTableReadFailure();
    void valuesRoundTripAndStayOutOfLog_data();
    void valuesRoundTripAndStayOutOfLog();
    void lockedFileFailsAfterWaiting();
    void noConnection();

    void checkUserCounts_data();
    void checkUserCounts();
    void clearPasswordIsConverted_data();
    void clearPasswordIsConverted();

private:
    // Held by pointer so that each run can have a new directory; destroying the QTemporaryDir
    // deletes the directory with all its content.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Its file lies inside m_dir, so it has to be released before m_dir.
    std::unique_ptr<LogFile> m_log;
    // Only a path: init() creates no database there, and each test decides whether initDB, a
    // script or raw bytes make the file.
    QString m_db;
};

void TestMySqlite::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = m_dir->filePath(QString::fromLatin1(DBNAME));
    // Set up before any store call of the test, so that messages from initDB are captured as well.
    m_log = std::make_unique<LogFile>(m_dir->filePath(QStringLiteral("log.txt")));
}

// Runs after failed tests too, and after tests that never opened a database, so closeDB() is also
// called without a connection. The order matters: the connection and the log both use files in the
// directory, which goes last.
void TestMySqlite::cleanup() {
    closeDB();
    m_log.reset();
    m_dir.reset();
}

void TestMySqlite::initCreatesSchemaAndAdmin() {
    // One second of slack on either side keeps the check of the stored time from failing at a
    // second's edge.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QVERIFY(QFile::exists(m_db));

    SideConnection side(m_db);
    // SQLite keeps the text of each CREATE statement, so the schema is compared character by
    // character, odd spacing included. Ordering by rowid gives the order of creation. The name
    // filter leaves out sqlite_sequence, which SQLite adds by itself for AUTOINCREMENT.
    const QList<QVariantList> tables =
        side.rows(QStringLiteral("select name, sql from sqlite_master where type = 'table' and name in "
                                 "('customer', 'report', 'user') order by rowid;"));
    const QStringList expected = {
        "CREATE TABLE customer(id INTEGER PRIMARY KEY AUTOINCREMENT, userid TEXT, name TEXT, sex TEXT, age "
        "TEXT, noteinfo TEXT, otherinfo TEXT,checkdate TEXT, deliverdate TEXT)",
        "CREATE TABLE report(id INTEGER PRIMARY KEY AUTOINCREMENT, userid TEXT, sn TEXT, reportdate TEXT, "
        "filepath TEXT, project TEXT, score TEXT)",
        "CREATE TABLE user(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, password TEXT,  updatedate TEXT)",
    };
    QCOMPARE(tables.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(tables[i][1].toString(), expected[i]);
    }

    const QList<QVariantList> users =
        side.rows(QStringLiteral("select name, password, updatedate from user;"));
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0][0].toString(), QStringLiteral("admin"));
    const QString stored = users[0][1].toString();
    // The encoded hash carries its own salt, so there is no fixed text to compare with; the test
    // checks the prefix and lets verifyPassword decide.
    QVERIFY(stored.startsWith(QLatin1String("$argon2id$")));
    QVERIFY(verifyPassword(stored, kInitialPassword));
    const QDateTime updated =
        QDateTime::fromString(users[0][2].toString(), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    QVERIFY(updated.isValid());
    // The stored text has whole seconds only, so the lower bound is cut to a whole second too. For
    // a test begun at 10:00:05.700, before is 10:00:04.700 and the bound 10:00:04.000, and a
    // stored 10:00:05 passes.
    QVERIFY(updated >= before.addMSecs(-before.time().msec()) && updated <= after);

    QCOMPARE(checkUser(QStringLiteral("admin"), kInitialPassword), std::optional<int>(1));
    QCOMPARE(anyAccountExists(), std::optional<bool>(true));
    QVERIFY(!m_log->text().contains(kInitialPassword));
}

void TestMySqlite::initKeepsExistingAccounts() {
    loadScript(m_db, QStringLiteral(TAVLIN_TEST_DATA "/store/earlier_installation.sql"));
    // The snapshot is taken before initDB first touches the file, so the comparison at the end
    // would show any row that opening adds, drops or rewrites.
    const QList<QVariantList> before = allRows(m_db);
    int asked = 0;
    QVERIFY(initDB(
        [&asked]() -> std::optional<QString> {
            ++asked;
            return kInitialPassword;
        },
        m_db));
    // Asked once, whether the earlier admin still holds it; no account is made.
    QCOMPARE(asked, 1);
    QCOMPARE(allRows(m_db), before);
}

void TestMySqlite::initWithoutInitialPassword_data() {
    QTest::addColumn<std::optional<QString>>("configured");
    QTest::addColumn<QString>("problem"); // the source's reason
    QTest::addColumn<QString>("logged");  // what the log must say
    QTest::newRow("nothing, no reason") << std::optional<QString>() << QString() << "unusable: not given";
    QTest::newRow("nothing, with the reason") << std::optional<QString>() << "line 9: refused"
                                              << "unusable: line 9: refused";
    // A value that is present but empty is a separate case from no value at all: the log must call
    // the first empty and the second not given. Blanks count as empty.
    QTest::newRow("empty") << std::optional<QString>(QString()) << QString() << "the value is empty";
    QTest::newRow("blanks only") << std::optional<QString>(QStringLiteral("  \t ")) << QString()
                                 << "the value is empty";
}

// A missing or empty initial password is no reason for initDB to fail. The database opens without
// any account, anyAccountExists() answers false rather than nullopt, and the log tells which
// setting was unusable and why.
void TestMySqlite::initWithoutInitialPassword() {
    QFETCH(std::optional<QString>, configured);
    QFETCH(QString, problem);
    QFETCH(QString, logged);
    QVERIFY(initDB([configured, problem] { return SettingRead(configured, problem); }, m_db));
    SideConnection side(m_db);
    QVERIFY(side.rows(QStringLiteral("select * from user;")).isEmpty());
    QCOMPARE(anyAccountExists(), std::optional<bool>(false));
    const QString errors = m_log->errorLines().join('\n');
    QVERIFY2(errors.contains(QLatin1String("InitialPassword")) && errors.contains(logged),
             qPrintable(errors));
    // No empty or built-in password lets anyone in.
    QCOMPARE(checkUser(QStringLiteral("admin"), QString()), std::optional<int>(0));
}

// The real road: config.ini read by the configuration module, its setting handed to the store.
// The log names the real cause, and a password never reaches it.
void TestMySqlite::initialPasswordFromConfigFile_data() {
    QTest::addColumn<QByteArray>("account"); // the [Account] section's lines
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("created");
    QTest::newRow("lone percent")
        << QByteArray("InitialPassword = Se%cret\n")
        << "config.ini: line 5: the value of 'InitialPassword' in section 'Account' is "
           "refused: a '%' in it starts no valid reference (a '%' of the value is "
           "written '%%')"
        << false;
    // The expected text stops before the reason, because the test looks for it as a part of the
    // error line.
    QTest::newRow("bad reference quoting the value")
        << QByteArray("InitialPassword = Se%(cret\n") << "config.ini: line 5: the value of 'InitialPassword'"
        << false;
    QTest::newRow("key missing") << QByteArray("Other = x\n")
                                 << "config.ini: section 'Account' has no key 'InitialPassword'" << false;
    // In the file '%%' stands for one '%', so the password that must work at login is "Se%cret".
    QTest::newRow("doubled percent") << QByteArray("InitialPassword = Se%%cret\n") << QString() << true;
}

void TestMySqlite::initialPasswordFromConfigFile() {
    QFETCH(QByteArray, account);
    QFETCH(QString, logged);
    QFETCH(bool, created);
    const QString ini = m_dir->filePath(QStringLiteral("config.ini"));
    writeFile(ini, "[System]\nCOM =\ninfo = x\n[Account]\n" + account);
    // Loading succeeds even for the rows with a bad value; the refusal only comes out when the
    // setting is asked for inside initDB.
    QVERIFY(loadConfigFile(ini).ok);
    QVERIFY(initDB([] { return configSetting(QStringLiteral("Account"), QStringLiteral("InitialPassword")); },
                   m_db));
    QCOMPARE(anyAccountExists(), std::optional<bool>(created));
    const QString errors = m_log->errorLines().join('\n');
    if (created) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QCOMPARE(checkUser(QStringLiteral("admin"), QStringLiteral("Se%cret")), std::optional<int>(1));
    } else {
        // Exactly one line: the cause must not be logged once by the configuration and again by
        // the store.
        QCOMPARE(m_log->errorLines().size(), 1);
        QVERIFY2(errors.contains(logged), qPrintable(errors));
    }
    // Each password in the table ends in "cret" after its percent signs, so this also catches a
    // message that quotes only the rest of the value.
    QVERIFY(!m_log->text().contains(QLatin1String("cret")));
}

void TestMySqlite::initRefusesUnusableFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text file") << QByteArray("name,age\nAnna,31\n");
    QTest::newRow("random bytes") << QByteArray::fromHex(QByteArray("8f3a01ffe2").repeated(900));
    // A real header over a damaged first page.
    QTest::newRow("damaged header") << (QByteArray("SQLite format 3", 16) + QByteArray(4080, '\xee'));
}

void TestMySqlite::initRefusesUnusableFile() {
    QFETCH(QByteArray, content);
    {
        // The block closes the file, and so flushes it, before initDB opens the same path.
        QFile file(m_db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QVERIFY(!initDB(fixedPassword(kInitialPassword), m_db));
    // Refusing is not enough: a file that is no usable database must keep every byte, since it may
    // be somebody's data under the wrong name.
    QCOMPARE(fileBytes(m_db), content);
    QVERIFY(!m_log->errorLines().isEmpty());
}

void TestMySqlite::initFailsWhereNoFileCanBeMade_data() {
    QTest::addColumn<bool>("readOnlyDirectory");
    QTest::newRow("read-only working directory") << true;
    QTest::newRow("working directory is a file") << false;
}

void TestMySqlite::initFailsWhereNoFileCanBeMade() {
    QFETCH(bool, readOnlyDirectory);
    QString path;
    if (readOnlyDirectory) {
        // Root is not bound by the permission bits, so initDB would succeed there and the test
        // would fail for no fault of the store.
        if (geteuid() == 0) {
            QSKIP("root writes into read-only directories");
        }
        const QString dir = m_dir->filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkdir(dir));
        // The owner may list and enter the directory but create nothing in it. It stays empty, so
        // it can still be removed with its parent.
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        path = dir + QStringLiteral("/info.sqlite");
    } else {
        const QString notDir = m_dir->filePath(QStringLiteral("plain"));
        QFile file(notDir);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The path leads through a plain file as if it were a directory, which no user can open,
        // not even root.
        path = notDir + QStringLiteral("/info.sqlite");
    }
    QVERIFY(!initDB(fixedPassword(kInitialPassword), path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!m_log->errorLines().isEmpty());
    // After a failed initDB there must be no half-open connection that still accepts statements.
    QVERIFY(!UpdateDB(QStringLiteral("delete from customer;")));
}

void TestMySqlite::earlierInstallationOpensUnchanged() {
    loadScript(m_db, QStringLiteral(TAVLIN_TEST_DATA "/store/earlier_installation.sql"));
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    std::optional<ResultSet> result =
        selectTable(QStringLiteral("select name, noteinfo, otherinfo from customer where userid = ?;"),
                    {QStringLiteral("220619101112")});
    QVERIFY(result);
    QCOMPARE(result->next(), ResultSet::Read::Row);
    QCOMPARE(result->value(0), QVariant(QStringLiteral("Anna Lee")));
    QCOMPARE(result->value(1), QVariant(QStringLiteral("first line\nsecond line")));
    // A database NULL comes back as an invalid QVariant, not as an empty string.
    QVERIFY(!result->value(2).isValid());
    QCOMPARE(result->next(), ResultSet::Read::End);
}

void TestMySqlite::updateReportsStoredChange_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("customersAfter");
    // The customersAfter column counts on the one customer that the test inserts before each row's
    // statement: "insert" gives 2, "delete one" gives 0, and everything that changes nothing
    // leaves 1. Matching no row is still a success.
    const QString insert = QStringLiteral("insert into customer(userid, name) values(?, ?);");
    QTest::newRow("insert") << insert << QVariantList{"260101000001", "Anna"} << true << 2;
    QTest::newRow("update matching nothing")
        << QStringLiteral("update customer set age = ? where userid = ?;") << QVariantList{"30", "none"}
        << true << 1;
    QTest::newRow("delete matching nothing")
        << QStringLiteral("delete from customer where userid = ?;") << QVariantList{"none"} << true << 1;
    QTest::newRow("delete one") << QStringLiteral("delete from customer where userid = ?;")
                                << QVariantList{"260101000000"} << true << 0;
    QTest::newRow("syntax error") << QStringLiteral("insert into customer values(;") << QVariantList{}
                                  << false << 1;
    QTest::newRow("missing table") << QStringLiteral("delete from patients where userid = ?;")
                                   << QVariantList{"x"} << false << 1;
    // The statement has two placeholders and gets one value. SQLite itself would treat the unbound
    // one as NULL, so the store has to refuse the mismatch for this row to pass.
    QTest::newRow("too few values") << insert << QVariantList{"260101000002"} << false << 1;
}

void TestMySqlite::updateReportsStoredChange() {
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(bool, ok);
    QFETCH(int, customersAfter);
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    QVERIFY(UpdateDB(QStringLiteral("insert into customer(userid, name) values(?, ?);"),
                     {QStringLiteral("260101000000"), QStringLiteral("Zoe")}));
    QCOMPARE(UpdateDB(sql, values), ok);
    // Works both ways: a success must log no error line, and a failure must log at least one.
    QCOMPARE(m_log->errorLines().isEmpty(), ok);
    SideConnection side(m_db);
    QCOMPARE(side.rows(QStringLiteral("select id from customer;")).size(), customersAfter);
}

void TestMySqlite::updateIsDurableAndConnectionStaysUsable() {
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    // The failure comes first on purpose, so that the insert after it shows the connection still
    // works.
    QVERIFY(!UpdateDB(QStringLiteral("insert into nowhere values(?);"), {1}));
    QVERIFY(UpdateDB(QStringLiteral("insert into report(userid, sn) values(?, ?);"),
                     {QStringLiteral("260101000000"), QStringLiteral("20260101000000")}));
    // A second connection sees the row at once: nothing is left in an open transaction.
    SideConnection side(m_db);
    QCOMPARE(side.rows(QStringLiteral("select sn from report;")),
             QList<QVariantList>{{QStringLiteral("20260101000000")}});
    // The second connection can also write, so the store holds no lock once UpdateDB has returned.
    QVERIFY(side.exec(QStringLiteral("insert into report(sn) values('x');")));
}

void TestMySqlite::batchWaitsForCommit() {
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    SideConnection side(m_db);
    const QString count = QStringLiteral("select count(*) from report;");
    QVERIFY(UpdateDBBatch(QStringLiteral("insert into report(sn) values('1');")));
    QVERIFY(UpdateDBBatch(QStringLiteral("insert into report(sn) values('2');")));
    // A failing statement in the middle must not undo the batch: the two earlier inserts are still
    // there to be committed.
    QVERIFY(!UpdateDBBatch(QStringLiteral("insert into nowhere values(1);")));
    // The other connection sees none of the batch before the commit, which shows that the inserts
    // wait in an open transaction.
    QCOMPARE(side.rows(count)[0][0].toInt(), 0);
    QVERIFY(UpdateDBBatchCommit());
    QCOMPARE(side.rows(count)[0][0].toInt(), 2);
    // Committing with nothing pending counts as success.
    QVERIFY(UpdateDBBatchCommit());

    // A change made through UpdateDB commits the pending batch with it.
    QVERIFY(UpdateDBBatch(QStringLiteral("insert into report(sn) values('3');")));
    QVERIFY(UpdateDB(QStringLiteral("insert into report(sn) values(?);"), {QStringLiteral("4")}));
    // Two rows from the first batch, the pending '3' and the '4' from UpdateDB make four.
    QCOMPARE(side.rows(count)[0][0].toInt(), 4);
}

void TestMySqlite::selectTableRows() {
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    std::optional<ResultSet> empty =
        selectTable(QStringLiteral("select * from customer where name = ?;"), {QStringLiteral("nobody")});
    // No matching row is still a result, one whose first next() gives End. An empty optional means
    // that the statement itself failed, as with the missing table at the end of this test.
    QVERIFY(empty);
    QCOMPARE(empty->next(), ResultSet::Read::End);

    QVERIFY(UpdateDB(QStringLiteral("insert into customer(userid, name, age) values(?, ?, ?);"),
                     {QStringLiteral("260101000000"), QStringLiteral("Zoe"), QVariant()}));
    std::optional<ResultSet> rows = selectTable(QStringLiteral("select id, name, age from customer;"));
    QVERIFY(rows);
    QCOMPARE(rows->next(), ResultSet::Read::Row);
    // Integers come back as 64-bit values, so code that compares variants must not expect a plain
    // int.
    QCOMPARE(rows->value(0).userType(), int(QMetaType::LongLong));
    QCOMPARE(rows->value(1), QVariant(QStringLiteral("Zoe")));
    QVERIFY(!rows->value(2).isValid());
    QCOMPARE(rows->next(), ResultSet::Read::End);

    QVERIFY(!selectTable(QStringLiteral("select * from nowhere;")));
}

void TestMySqlite::selectTableReadFailure() {
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    for (const char* sn : {"1", "2", "3"}) {
        QVERIFY(UpdateDB(QStringLiteral("insert into report(sn) values(?);"), {QString::fromLatin1(sn)}));
    }
    // abs() of the smallest integer fails while the second row is being read.
    std::optional<ResultSet> rows = selectTable(QStringLiteral(
        "select case when sn = '2' then abs(-9223372036854775807 - 1) else sn end from report;"));
    QVERIFY(rows);
    QCOMPARE(rows->next(), ResultSet::Read::Row);
    // The smallest 64-bit integer has no positive counterpart, so abs() overflows. CASE computes
    // it only for sn '2', so selectTable and the first next() succeed. The second next() must say
    // Failed; End would make a broken read look like a short but complete list.
    QCOMPARE(rows->next(), ResultSet::Read::Failed);
    QVERIFY(m_log->errorLines().join('\n').contains(QLatin1String("overflow")));
}

void TestMySqlite::valuesRoundTripAndStayOutOfLog_data() {
    // Each value contains the mark "Vq7", so a single search of the log finds a leak of any row,
    // even where the value is only partly written.
    QTest::addColumn<QString>("value");
    QTest::newRow("apostrophe") << QStringLiteral("O'Brien-Vq7");
    QTest::newRow("statement inside") << QStringLiteral("x'); DROP TABLE customer; --Vq7");
    QTest::newRow("sql words") << QStringLiteral("SELECT * FROM user WHERE 1=1 Vq7");
    QTest::newRow("wildcards") << QStringLiteral("100% _Vq7_");
    QTest::newRow("emoji") << QStringLiteral("产后 👩‍🍼 Vq7");
    QTest::newRow("line breaks") << QStringLiteral("line one Vq7\r\nline two\n\tthree");
    // 3 + 9997 characters make 10000. The repeated character takes three bytes in UTF-8, so the
    // stored text is nearly 30000 bytes long.
    QTest::newRow("10000 characters") << (QStringLiteral("Vq7") + QString(9997, QChar(0x6587)));
}

void TestMySqlite::valuesRoundTripAndStayOutOfLog() {
    QFETCH(QString, value);
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    QVERIFY(UpdateDB(QStringLiteral("insert into customer(userid, name, noteinfo) values(?, ?, ?);"),
                     {QStringLiteral("260101000000"), value, value}));
    // The value is bound in the where clause too, so it has to come through unchanged both as
    // stored data and as a search term.
    std::optional<ResultSet> rows =
        selectTable(QStringLiteral("select name, noteinfo from customer where name = ?;"), {value});
    QVERIFY(rows);
    QCOMPARE(rows->next(), ResultSet::Read::Row);
    QCOMPARE(rows->value(0).toString(), value);
    QCOMPARE(rows->value(1).toString(), value);
    QCOMPARE(rows->next(), ResultSet::Read::End);
    // A failing statement logs its text only.
    QVERIFY(!UpdateDB(QStringLiteral("insert into nowhere(name) values(?);"), {value}));
    QVERIFY(!selectTable(QStringLiteral("select * from nowhere where name = ?;"), {value}));

    const QString log = m_log->text();
    // The log keeps the statement with its question marks. This only protects values that callers
    // bind; text written into the statement itself would be logged.
    QVERIFY(log.contains(QLatin1String("insert into customer(userid, name, noteinfo) values(?, ?, ?);")));
    QVERIFY(log.contains(QLatin1String("nowhere")));
    QVERIFY(!log.contains(QLatin1String("Vq7")));
    QVERIFY(!log.contains(QLatin1String("260101000000")));
    QVERIFY(!log.contains(kInitialPassword));
}

void TestMySqlite::lockedFileFailsAfterWaiting() {
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    Locker locker(QStringLiteral(STORE_LOCKER), m_db);
    // Checked first, because without the lock the failures expected below would not come about.
    QVERIFY(locker.locked());
    QVERIFY(
        !UpdateDB(QStringLiteral("insert into customer(name) values(?);"), {QStringLiteral("Lockedout")}));
    // Reading fails under this lock as well, and it has to be reported as a failure, not as an
    // empty result.
    QVERIFY(!selectTable(QStringLiteral("select * from customer;")));
    const QString errors = m_log->errorLines().join('\n');
    QVERIFY2(errors.contains(QLatin1String("locked")), qPrintable(errors));
    QVERIFY(!errors.contains(QLatin1String("Lockedout")));

    locker.release();
    // The same connection works again once the lock is gone, without another initDB. The single
    // row found afterwards shows that the refused insert was not kept and stored later.
    QVERIFY(UpdateDB(QStringLiteral("insert into customer(name) values(?);"), {QStringLiteral("After")}));
    SideConnection side(m_db);
    QCOMPARE(side.rows(QStringLiteral("select name from customer;")),
             QList<QVariantList>{{QStringLiteral("After")}});
}

// init() opens no database and cleanup() closed the one of the previous test, so the store is
// without a connection here.
void TestMySqlite::noConnection() {
    QVERIFY(!isDBOpen());
    QVERIFY(!UpdateDB(QStringLiteral("delete from customer where userid = ?;"), {QStringLiteral("x")}));
    QVERIFY(!selectTable(QStringLiteral("select * from customer;")));
    QVERIFY(!UpdateDBBatch(QStringLiteral("delete from customer;")));
    QVERIFY(!UpdateDBBatchCommit());
    // nullopt means that the accounts could not be asked, which callers must keep apart from 0, no
    // match.
    QCOMPARE(checkUser(QStringLiteral("admin"), QStringLiteral("pw")), std::nullopt);
    // One error line for each of the five refused calls; isDBOpen() only asks and logs nothing.
    QCOMPARE(m_log->errorLines().size(), 5);
}

void TestMySqlite::checkUserCounts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<std::optional<int>>("expected");
    QTest::newRow("initial password") << "admin" << kInitialPassword << std::optional<int>(1);
    QTest::newRow("wrong password") << "admin"
                                    << "Initial-pw-4712" << std::optional<int>(0);
    QTest::newRow("name differs in case") << "Admin" << kInitialPassword << std::optional<int>(0);
    QTest::newRow("unknown name") << "root" << kInitialPassword << std::optional<int>(0);
    // The result is the number of matching accounts, not yes or no. One twin is stored hashed and
    // the other in clear text, and both kinds count, hence 2.
    QTest::newRow("two accounts, same name and password") << "twin"
                                                          << "same" << std::optional<int>(2);
    QTest::newRow("NULL stored value") << "nullpw"
                                       << "" << std::optional<int>(0);
    QTest::newRow("empty stored value, empty password") << "emptypw"
                                                        << "" << std::optional<int>(1);
    QTest::newRow("empty stored value, other password") << "emptypw"
                                                        << "Typed-7x" << std::optional<int>(0);
    // The typed text equals the stored one, but that begins like a hash, so it must not be
    // compared as a clear password. Otherwise a stored hash could itself be typed to log in.
    QTest::newRow("malformed hash, typed literally") << "broken"
                                                     << "$argon2id$v=19$broken" << std::optional<int>(0);
    // The quotes belong to the account's real name and password. With bound values they are plain
    // data and match exactly one account.
    QTest::newRow("name with apostrophe") << "o'neil"
                                          << "x' or '1'='1" << std::optional<int>(1);
    QTest::newRow("injection in name") << "x' or '1'='1" << kInitialPassword << std::optional<int>(0);
}

void TestMySqlite::checkUserCounts() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(std::optional<int>, expected);
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    const QString insert = QStringLiteral("insert into user(name, password) values(?, ?);");
    QVERIFY(UpdateDB(insert, {QStringLiteral("twin"), hashPassword(QStringLiteral("same"))}));
    QVERIFY(UpdateDB(insert, {QStringLiteral("twin"), QStringLiteral("same")}));
    QVERIFY(UpdateDB(insert, {QStringLiteral("nullpw"), QVariant()}));
    QVERIFY(UpdateDB(insert, {QStringLiteral("emptypw"), QString(QLatin1String(""))}));
    QVERIFY(UpdateDB(insert, {QStringLiteral("broken"), QStringLiteral("$argon2id$v=19$broken")}));
    QVERIFY(UpdateDB(insert, {QStringLiteral("o'neil"), hashPassword(QStringLiteral("x' or '1'='1"))}));

    QCOMPARE(checkUser(name, password), expected);
    // contains() is true for an empty string in any text, so the check means nothing for rows with
    // an empty password.
    if (!password.isEmpty()) {
        QVERIFY(!m_log->text().contains(password));
    }
}

// A database file of an earlier installation, with the clear password it kept.
void TestMySqlite::clearPasswordIsConverted_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("wrong");
    // The wrong password differs only in the case of its last letter, so comparing without regard
    // to case would be caught.
    QTest::newRow("clear password") << "oldsecret"
                                    << "oldsecreT";
    QTest::newRow("empty clear password") << QString() << " ";
}

void TestMySqlite::clearPasswordIsConverted() {
    QFETCH(QString, password);
    QFETCH(QString, wrong);
    loadScript(m_db, QStringLiteral(TAVLIN_TEST_DATA "/store/earlier_installation.sql"));
    // The script's admin has the clear password of the first row, so only the other row needs the
    // file changed, and that before initDB opens it.
    if (password.isEmpty()) {
        // The same installation, where admin kept the empty password.
        QVERIFY(
            SideConnection(m_db).exec(QStringLiteral("update user set password = '' where name = 'admin';")));
    }
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    SideConnection side(m_db);
    const QString row = QStringLiteral("select password, updatedate from user where name = 'admin';");

    QCOMPARE(checkUser(QStringLiteral("admin"), wrong), std::optional<int>(0));
    // A failed login must leave the stored password as it was; only a correct one may convert it.
    QCOMPARE(side.rows(row)[0][0].toString(), password);

    QCOMPARE(checkUser(QStringLiteral("admin"), password), std::optional<int>(1));
    const QList<QVariantList> after = side.rows(row);
    QVERIFY(after[0][0].toString().startsWith(QLatin1String("$argon2id$")));
    // Converting is not a change of password, so the date from the earlier installation stays.
    QCOMPARE(after[0][1].toString(), QStringLiteral("2022/06/18 09:05:00"));

    // From now on the hash decides; the next start (a new connection) sees the same.
    closeDB();
    QVERIFY(initDB(fixedPassword(kInitialPassword), m_db));
    QCOMPARE(checkUser(QStringLiteral("admin"), password), std::optional<int>(1));
    QCOMPARE(checkUser(QStringLiteral("admin"), wrong), std::optional<int>(0));
    // The initial password is only for a new admin account; it must not open one that already
    // exists.
    QCOMPARE(checkUser(QStringLiteral("admin"), kInitialPassword), std::optional<int>(0));
    // The later logins leave the hash alone: a stored hash is checked, not made anew each time.
    QCOMPARE(side.rows(row)[0][0], after[0][0]);
    QVERIFY(!m_log->text().contains(QLatin1String("oldsecret")));
}

// A main function without a GUI application, so the tests need no display. The moc file is
// included below because the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestMySqlite)
#include "test_mysqlite.moc"
