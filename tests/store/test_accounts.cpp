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

class TestAccounts : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingDir> m_dir;

    QString db() const { return m_dir->file(QStringLiteral("info.sqlite")); }

    QList<QVariantList> users() {
        SideConnection side(db());
        return side.rows(QStringLiteral("select name, password, updatedate from user order by name"));
    }

private slots:
    void init() {
        m_dir = std::make_unique<WorkingDir>();
        QVERIFY(m_dir->ready());
        QVERIFY(initDB([] { return std::optional<QString>(); }, db()));
        SideConnection side(db());
        for (const char* name : {"admin", "other"}) {
            QVERIFY(side.exec(
                QStringLiteral("insert into user(name, password, updatedate) values(?, 'stored', 'then')"),
                {QString::fromLatin1(name)}));
        }
    }

    void cleanup() {
        closeDB();
        m_dir.reset();
    }

    void renameTouchesOnlyThatAccount() {
        QVERIFY(renameAccount(QStringLiteral("admin"), QStringLiteral("chief"),
                              QStringLiteral("2026/12/16 05:40:00")));
        QCOMPARE(users(), (QList<QVariantList>{{"chief", "stored", "2026/12/16 05:40:00"},
                                               {"other", "stored", "then"}}));
    }

    // An empty stored form would never match again: it is refused and nothing changes.
    void passwordHash_data() {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("stored");
        QTest::newRow("hash") << hashPassword(QStringLiteral("new secret")) << true;
        QTest::newRow("empty") << QString() << false;
    }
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
            QCOMPARE(checkUser(QStringLiteral("other"), QStringLiteral("new secret")), std::optional<int>(1));
        }
    }
};

QTEST_MAIN(TestAccounts)
#include "test_accounts.moc"
