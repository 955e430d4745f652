// Account changes on a real SQLite file: each finds its account by name and touches no other.
#include "sqliteside.h"
#include "store/accounts.h"
#include "store/mysqlite.h"
#include "workingdir.h"

#include <QtTest>

#include <memory>

using namespace tavlin;
using tavlin::test::SideConnection;
using tavlin::test::WorkingDir;

// Runs account changes against a fresh SQLite file and judges them by reading the user table back
// through a second connection, not by return values alone. Before each test, init makes a working
// directory, opens the store on its file and inserts two accounts by plain SQL; cleanup closes the
// store and then drops the directory. The tests lean on that seed: "admin" gets id 1 and "other"
// id 2, and the placeholder values 'stored' and 'then' show that a row was left alone.
class TestAccounts : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingDir> m_dir;

    // Valid between init and cleanup; m_dir is null outside them.
    QString db() const { return m_dir->file(QStringLiteral("info.sqlite")); }

    // Sorted by name, so with the seeded accounts row 0 is "admin" and row 1 is "other", whatever
    // their ids.
    QList<QVariantList> users() {
        SideConnection side(db());
        return side.rows(QStringLiteral("select name, password, updatedate from user order by name"));
    }

private slots:
    void init() {
        m_dir = std::make_unique<WorkingDir>();
        QVERIFY(m_dir->ready());
        // The password source gives nothing, so no first account is made and the two rows below
        // get ids 1 and 2.
        QVERIFY(initDB([] { return std::optional<QString>(); }, db()));
        SideConnection side(db());
        for (const char* name : {"admin", "other"}) {
            QVERIFY(side.exec(
                QStringLiteral("insert into user(name, password, updatedate) values(?, 'stored', 'then')"),
                {QString::fromLatin1(name)}));
        }
    }

    // The store must let go of the file before its directory goes away.
    void cleanup() {
        closeDB();
        m_dir.reset();
    }

    void renameTouchesOnlyThatAccount() {
        QVERIFY(renameAccount(QStringLiteral("admin"), QStringLiteral("chief"),
                              QStringLiteral("2026/12/16 05:40:00")));
        // The whole table is compared: the renamed row gets the new date and keeps its password,
        // and the other row shows that the change did not spread.
        QCOMPARE(users(), (QList<QVariantList>{{"chief", "stored", "2026/12/16 05:40:00"},
                                               {"other", "stored", "then"}}));
    }

    // Names that could pass for another are refused; the rest are stored in their NFKC form
    // and compared in it, so that no two accounts look alike.
    void accountNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("acceptable");
        QTest::addColumn<QString>("stored"); // acceptable: the name kept and compared

        const auto ok = [](const char* row, const QString& name, const QString& stored) {
            QTest::newRow(row) << name << true << stored;
        };
        // A refused row has no stored form; accountNames returns before it would compare the empty
        // one.
        const auto refused = [](const char* row, const QString& name) {
            QTest::newRow(row) << name << false << QString();
        };
        ok("plain", QStringLiteral("nurse"), QStringLiteral("nurse"));
        ok("Chinese", QStringLiteral("王芳"), QStringLiteral("王芳"));
        ok("one inner space", QStringLiteral("Anna Lee"), QStringLiteral("Anna Lee"));
        // The letter e followed by U+0301 becomes the single character U+00E9, so both ways of
        // typing the name meet in one key.
        ok("composed by NFKC", QStringLiteral("Rene\u0301"), QStringLiteral("Ren\u00E9"));
        ok("full-width letters", QStringLiteral("\uFF4E\uFF55\uFF52\uFF53\uFF45"), QStringLiteral("nurse"));
        ok("ideographic space", QStringLiteral("王\u3000芳"), QStringLiteral("王 芳"));
        ok("no-break space", QStringLiteral("Anna\u00A0Lee"), QStringLiteral("Anna Lee"));
        ok("ligature", QStringLiteral("\uFB01ona"), QStringLiteral("fiona"));
        // NFKC leaves zero-width characters in place, so normalising would not merge this with
        // "nurse"; the name has to be refused.
        refused("zero-width space", QStringLiteral("nurse\u200B"));
        refused("zero-width joiner", QStringLiteral("nu\u200Drse"));
        refused("byte order mark", QStringLiteral("\uFEFFnurse"));
        refused("right-to-left override", QStringLiteral("\u202Enurse"));
        refused("soft hyphen", QStringLiteral("nur\u00ADse"));
        refused("word joiner", QStringLiteral("nurse\u2060"));
        refused("tab", QStringLiteral("nur\tse"));
        refused("escape", QStringLiteral("nurse\x1B"));
        refused("line separator", QStringLiteral("nurse\u2028"));
        refused("paragraph separator", QStringLiteral("nurse\u2029"));
        // NFKC turns this filler into another invisible one, U+1160, so it stays blank after
        // normalising.
        refused("Hangul filler", QStringLiteral("\u3164"));
        refused("half-width Hangul filler", QStringLiteral("nurse\uFFA0"));
        refused("variation selector", QStringLiteral("nurse\uFE0F"));
        refused("combining grapheme joiner", QStringLiteral("nur\u034Fse"));
        // This character lies above U+FFFF and takes two QChars, so a check that looks at single
        // QChars would see surrogates instead of the tag.
        refused("tag character", QString::fromUcs4(U"nurse\U000E0041"));
        refused("private use", QStringLiteral("nurse\uE000"));
        refused("unassigned", QStringLiteral("nurse\u0378"));
        // Unicode classes this as a symbol although it draws nothing, so a check for spaces and
        // control characters alone would let it through.
        refused("blank braille pattern", QStringLiteral("\u2800"));
        refused("mark with nothing before it", QStringLiteral("\u0301nurse"));
        refused("two spaces", QStringLiteral("Anna  Lee"));
        refused("space at the end", QStringLiteral("nurse "));
        // NFKC makes this an ordinary space, which leaves a name of nothing but one space.
        refused("en space only", QStringLiteral("\u2002"));
    }
    // A refused name has to fail on all three ways in: adding, renaming by name and renaming by
    // id. An acceptable one is added in the form typed and must then be found under its key.
    void accountNames() {
        QFETCH(QString, name);
        QFETCH(bool, acceptable);
        QFETCH(QString, stored);
        QCOMPARE(acceptableAccountName(name), acceptable);
        // Hashed once and reused, so the stored row can be compared with this very string.
        const QString hash = hashPassword(QStringLiteral("pw"));
        const QString stamp = QStringLiteral("2026/12/16 05:40:00");
        if (!acceptable) {
            QCOMPARE(addAccount(name, hash, Role::Operator, stamp), AccountChange::Refused);
            QVERIFY(!renameAccount(QStringLiteral("other"), name, stamp));
            QVERIFY(!renameAccountById(2, name, stamp));
            return;
        }
        QCOMPARE(accountNameKey(name), stored);
        QCOMPARE(addAccount(name, hash, Role::Operator, stamp), AccountChange::Done);
        QVERIFY(users().contains(QVariantList{stored, hash, stamp}));
        // Whatever form it is typed in, the name is taken now, by its key, and logs in.
        QCOMPARE(accountNameTaken(stored), std::optional<bool>(true));
        QCOMPARE(accountNameTaken(name), std::optional<bool>(true));
        QCOMPARE(addAccount(stored, hash, Role::Operator, stamp), AccountChange::Refused);
        QCOMPARE(checkLogin(name, QStringLiteral("pw")).verdict, LoginVerdict::Accepted);
    }

    // A look-alike of another account is refused as a new name; the account's own name is not
    // taken from it.
    void renameToALookAlike() {
        const QString stamp = QStringLiteral("2026/12/16 05:40:00");
        const qlonglong other = 2; // "other", made second in init
        // Full-width "a" normalises to a plain one, which makes this "admin", the name of the
        // other account.
        QVERIFY(!renameAccountById(other, QStringLiteral("\uFF41dmin"), stamp));
        QVERIFY(!renameAccountById(other, QStringLiteral("admin\u200B"), stamp));
        // This normalises to "other", the account's present name, so the check for taken names
        // must leave out the account being renamed.
        QVERIFY(renameAccountById(other, QStringLiteral("\uFF4Fther"), stamp));
        QCOMPARE(users()[1][0].toString(), QStringLiteral("other"));
        // What the trail shows of a name made before these rules.
        QCOMPARE(visibleAccountName(QStringLiteral("admin\u200B")), QStringLiteral("admin<U+200B>"));
    }

    // An empty stored form would never match again: it is refused and nothing changes.
    void passwordHash_data() {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("stored");
        QTest::newRow("hash") << hashPassword(QStringLiteral("new secret")) << true;
        QTest::newRow("empty") << QString() << false;
    }
    // Both rows are checked after the call, so a refused hash must leave name, password and date
    // as init wrote them.
    void passwordHash() {
        QFETCH(QString, hash);
        QFETCH(bool, stored);
        QCOMPARE(setPasswordHash(QStringLiteral("other"), hash, QStringLiteral("now")), stored);
        const QList<QVariantList> rows = users();
        QCOMPARE(rows[0], (QVariantList{"admin", "stored", "then"}));
        const QVariantList expected =
            stored ? QVariantList{"other", hash, "now"} : QVariantList{"other", "stored", "then"};
        QCOMPARE(rows[1], expected);
        if (stored) {
            // Logging in with the clear password shows that the stored hash is usable, not merely
            // present.
            QCOMPARE(checkUser(QStringLiteral("other"), QStringLiteral("new secret")), std::optional<int>(1));
        }
    }
};

QTEST_MAIN(TestAccounts)
#include "test_accounts.moc"
