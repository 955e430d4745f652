// Patient statements on a real SQLite file.
#include "base/clock.h"
#include "logcapture.h"
#include "sqliteside.h"
#include "store/records.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs the patient statements against a fresh SQLite file for each case: date parsing, the list
// search, the three-field find, insert, update, delete and the making of new ids. Most cases call
// seed() for six known customers and compare the ids that come back, in order, through idsOf().
// The store's connection is shared by all its functions, so init() must open it before a case and
// cleanup() close it afterwards. The declaration here lets std::optional<QDate> serve as a test
// data column.
Q_DECLARE_METATYPE(std::optional<QDate>)

using namespace tavlin;
using tavlin::test::SideConnection;

namespace {

// Reads the result to its end and keeps the ids in the order the statement gave them. A statement
// that failed gives the single entry "<failed>", so it can't pass for an empty result where a case
// expects no rows.
QStringList idsOf(std::optional<ResultSet> result) {
    QStringList ids;
    if (!result) {
        return {QStringLiteral("<failed>")};
    }
    while (result->next() == ResultSet::Read::Row) {
        ids << patientFromRow(result->row()).userid;
    }
    return ids;
}

// The values fill Patient by position, so a change in the order of its members must be followed
// here. Sex is fixed to patientSex(), the value the find cases select on.
Patient patient(const QString& userid, const QString& name, const QString& age) {
    return Patient{userid,
                   name,
                   patientSex(),
                   age,
                   QStringLiteral("2026/01/02"),
                   QStringLiteral("2025/12/01"),
                   QStringLiteral("note"),
                   QStringLiteral("other")};
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parseStoredDate_data();
    void parseStoredDate();
    void listSearch_data();
    void listSearch();
    void find_data();
    void find();
    void patientRoundTrip();
    void updateAndDeleteTouchOnlyThatPatient();
    void newPatientIdNeverRepeats();

private:
    void seed();
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each data row as well, so rows changed or deleted by one case never
// reach the next.
void TestRecords::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    // No account needed here: skipping the initial password spares an argon2id hash per case.
    QVERIFY(initDB([] { return std::optional<QString>(); }, m_dir->filePath(QStringLiteral("info.sqlite"))));
}

// The store is closed first, because the directory takes the database file with it and some
// platforms refuse to delete an open file.
void TestRecords::cleanup() {
    closeDB();
    m_dir.reset();
}

void TestRecords::seed() {
    // Inserted out of id order: the order of the lists comes from userid alone.
    for (const Patient& p :
         {patient("260301090000", "王芳", "28"), patient("250101080000", "ANNA LEE", "31"),
          patient("260115120000", "O'Brien", "3"), patient("251231235959", "Li 100%", "30"),
          patient("260201101010", "Ma_Li", "30")}) {
        QVERIFY(insertPatient(p));
    }
    // Written with plain SQL because patient() can't make a row of another sex. The list must show
    // this customer and find must leave it out, although its age of 30 matches one of the find
    // cases.
    QVERIFY(UpdateDB(QStringLiteral("insert into customer(userid, name, sex, age) values(?, ?, ?, ?);"),
                     {QStringLiteral("240101000000"), QStringLiteral("Old Male"), QStringLiteral("男"),
                      QStringLiteral("30")}));
}

void TestRecords::parseStoredDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QDate>>("expected");
    QTest::newRow("padded") << "2022/06/18" << std::optional<QDate>(QDate(2022, 6, 18));
    QTest::newRow("no leading zeros") << "2022/6/8" << std::optional<QDate>(QDate(2022, 6, 8));
    QTest::newRow("leap day") << "2024/02/29" << std::optional<QDate>(QDate(2024, 2, 29));
    QTest::newRow("30 February") << "2023/02/30" << std::optional<QDate>();
    QTest::newRow("29 February, no leap year") << "2023/02/29" << std::optional<QDate>();
    QTest::newRow("month 13") << "2023/13/01" << std::optional<QDate>();
    QTest::newRow("day 0") << "2023/01/00" << std::optional<QDate>();
    QTest::newRow("dashes") << "2022-06-18" << std::optional<QDate>();
    // The year needs four digits, while month and day may have one, as in 2022/6/8.
    QTest::newRow("two-digit year") << "22/06/18" << std::optional<QDate>();
    QTest::newRow("time after it") << "2022/06/18 10:00" << std::optional<QDate>();
    QTest::newRow("empty") << "" << std::optional<QDate>();
    // Unicode counts these as digits too, so a general digit test would let them through; only
    // ASCII digits may pass.
    QTest::newRow("fullwidth digits") << "２０２２/06/18" << std::optional<QDate>();
}

void TestRecords::parseStoredDate() {
    QFETCH(QString, text);
    QFETCH(std::optional<QDate>, expected);
    // The namespace is needed: inside the class the bare name means the test slot itself, which
    // takes no arguments.
    QCOMPARE(tavlin::parseStoredDate(text), expected);
}

void TestRecords::listSearch_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");
    // Ids begin with year, month and day, two digits each, so descending id order is newest first.
    const QStringList all = {"260301090000", "260201101010", "260115120000",
                             "251231235959", "250101080000", "240101000000"};
    QTest::newRow("empty: all, newest first") << "" << all;
    // The sign acts as a wildcard. Taken literally it would find only "Li 100%".
    QTest::newRow("one percent sign: all") << "%" << all;
    QTest::newRow("lower case finds upper case") << "anna" << QStringList{"250101080000"};
    QTest::newRow("part of an id") << "0115" << QStringList{"260115120000"};
    QTest::newRow("chinese") << "芳" << QStringList{"260301090000"};
    QTest::newRow("apostrophe is plain text") << "o'b" << QStringList{"260115120000"};
    QTest::newRow("lone apostrophe") << "'" << QStringList{"260115120000"};
    // The underscore stands for any one character: "a_L" in "Ma_Li" and "A L" in "ANNA LEE" both
    // match, the newer id first.
    QTest::newRow("underscore is a wildcard") << "a_l" << QStringList{"260201101010", "250101080000"};
    // Pasted into the SQL text, this would make the condition true for every row; as a bound value
    // it is just a name nobody has.
    QTest::newRow("injection finds nothing") << "x' or '1'='1" << QStringList{};
    QTest::newRow("statement finds nothing") << "'; delete from customer; --" << QStringList{};
}

void TestRecords::listSearch() {
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    seed();
    QCOMPARE(idsOf(selectPatients(search)), expected);
    // All six customers must still be there after the search, which is what shows that the delete
    // statement in the last row did not run.
    QCOMPARE(idsOf(selectPatients(QString())).size(), 6);
}

void TestRecords::find_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("age");
    QTest::addColumn<QStringList>("expected");
    // Five of the six customers, in ascending id order, the reverse of the list search.
    QTest::newRow("nothing given: every woman, oldest first")
        << ""
        << ""
        << "" << QStringList{"250101080000", "251231235959", "260115120000", "260201101010", "260301090000"};
    // Unlike id and name, age is not matched in part: "3" must not bring up the customers aged 30
    // or 31.
    QTest::newRow("age is exact") << ""
                                  << ""
                                  << "3" << QStringList{"260115120000"};
    QTest::newRow("age 30") << ""
                            << ""
                            << "30" << QStringList{"251231235959", "260201101010"};
    // The conditions are joined by "and": "26" alone fits three women and "li" alone fits two, but
    // only Ma_Li meets both.
    QTest::newRow("id part and name part") << "26"
                                           << "li"
                                           << "" << QStringList{"260201101010"};
    QTest::newRow("all three") << "2512"
                               << "li"
                               << "30" << QStringList{"251231235959"};
    QTest::newRow("apostrophe in name") << ""
                                        << "'"
                                        << "" << QStringList{"260115120000"};
    QTest::newRow("age injection") << ""
                                   << ""
                                   << "30' or '1'='1" << QStringList{};
}

void TestRecords::find() {
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, age);
    QFETCH(QStringList, expected);
    seed();
    QCOMPARE(idsOf(findPatients(id, name, age)), expected);
}

// Quotes, a line break, SQL text and 10000 ideographs (30000 bytes in UTF-8) must come back
// unchanged, field by field.
void TestRecords::patientRoundTrip() {
    const Patient stored{QStringLiteral("260102030405"),
                         QStringLiteral("Zoe 'Quote"),
                         patientSex(),
                         QStringLiteral("120"),
                         QStringLiteral("2026/01/02"),
                         QStringLiteral("2025/12/01"),
                         QStringLiteral("line 1\nline 2; drop table customer;"),
                         QString(10000, QChar(0x6587))};
    QVERIFY(insertPatient(stored));
    std::optional<ResultSet> rows = selectPatient(stored.userid);
    QVERIFY(rows);
    QCOMPARE(rows->next(), ResultSet::Read::Row);
    const Patient read = patientFromRow(rows->row());
    QCOMPARE(read.userid, stored.userid);
    QCOMPARE(read.name, stored.name);
    QCOMPARE(read.sex, stored.sex);
    QCOMPARE(read.age, stored.age);
    QCOMPARE(read.checkdate, stored.checkdate);
    QCOMPARE(read.deliverdate, stored.deliverdate);
    QCOMPARE(read.noteinfo, stored.noteinfo);
    QCOMPARE(read.otherinfo, stored.otherinfo);
    // The ninth value of the row has to arrive as a 64-bit integer, not as text.
    QCOMPARE(rows->value(8).userType(), int(QMetaType::LongLong));

    QCOMPARE(patientNameExists(stored.name), std::optional<bool>(true));
    // The name check is exact, unlike the search: case counts, and the "%" in the next line is no
    // wildcard.
    QCOMPARE(patientNameExists(QStringLiteral("zoe 'quote")), std::optional<bool>(false));
    QCOMPARE(patientNameExists(QStringLiteral("Zoe%")), std::optional<bool>(false));
}

void TestRecords::updateAndDeleteTouchOnlyThatPatient() {
    seed();
    // A report of the patient deleted below, so that the last check has a row to look for.
    QVERIFY(UpdateDB(QStringLiteral("insert into report(userid, sn) values(?, ?);"),
                     {QStringLiteral("260115120000"), QStringLiteral("20260115130000")}));
    Patient changed = patient("260115120000", "O'Brien", "41");
    changed.noteinfo = QStringLiteral("changed");
    QVERIFY(updatePatient(changed));
    QVERIFY(updatePatient(patient("999999999999", "Nobody", "1"))); // no row: still a success

    SideConnection side(m_dir->filePath(QStringLiteral("info.sqlite")));
    // Selects by the new values rather than by id, so any other customer changed by mistake would
    // appear as an extra row.
    QCOMPARE(side.rows(QStringLiteral("select userid, age, noteinfo from customer where age = '41' or "
                                      "noteinfo = 'changed';")),
             (QList<QVariantList>{{"260115120000", "41", "changed"}}));

    QVERIFY(deletePatient(QStringLiteral("260115120000")));
    // Six seeded less one deleted. It also shows that updating the unknown id added no row.
    QCOMPARE(idsOf(selectPatients(QString())).size(), 5);
    QVERIFY(idsOf(selectPatient(QStringLiteral("260115120000"))).isEmpty());
    // The patient's reports stay.
    QCOMPARE(side.rows(QStringLiteral("select sn from report;")).size(), 1);
}

void TestRecords::newPatientIdNeverRepeats() {
    // The id is the time as yyMMddhhmmss without the milliseconds, so 10:20:30.400 gives
    // 260304102030.
    ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30, 400)));
    const std::optional<QString> first = newPatientId(clock);
    QCOMPARE(first, std::optional<QString>(QStringLiteral("260304102030")));
    // Stored before the next call, so that the id is taken while the clock still shows the same
    // second.
    QVERIFY(insertPatient(patient(*first, "A", "20")));

    // A second save within the same second waits for the next one.
    const std::optional<QString> second = newPatientId(clock);
    QCOMPARE(second, std::optional<QString>(QStringLiteral("260304102031")));
    // The manual clock itself must have moved on to 10:20:31, so the id does not run ahead of the
    // time.
    QVERIFY(clock.now() >= QDateTime(QDate(2026, 3, 4), QTime(10, 20, 31)));
    QVERIFY(insertPatient(patient(*second, "B", "20")));

    // The clock stepped back onto ids already taken.
    clock.set(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30, 900)));
    // Seconds 30 and 31 are both in use, so the first free id is that of second 32.
    QCOMPARE(newPatientId(clock), std::optional<QString>(QStringLiteral("260304102032")));
}

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
