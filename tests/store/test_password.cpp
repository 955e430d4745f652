// Stored password forms: argon2id hashes and clear values of earlier installations.
#include "store/password.h"

#include <QtTest>

using namespace tavlin;

// Checks hashPassword, isPasswordHash and verifyPassword against each other and against fixed
// stored values. Qt Test runs a test slot once per row of the _data slot that shares its name, and
// QFETCH picks up that row's columns. One pair hashes passwords and verifies the results; the
// other hands stored texts straight to verifyPassword, which has to tell a hash from clear text by
// itself.
class TestPassword : public QObject {
    Q_OBJECT

private slots:
    void hashRoundTrip_data();
    void hashRoundTrip();
    void verifyStoredForms_data();
    void verifyStoredForms();
};

void TestPassword::hashRoundTrip_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << QStringLiteral("tavlin2026");
    QTest::newRow("chinese and blanks") << QStringLiteral("产后 康复 2026");
    QTest::newRow("emoji") << QStringLiteral("pw👩‍🍼");
    QTest::newRow("quotes and semicolon") << QStringLiteral("a'b\";--");
    QTest::newRow("1000 characters") << QString(1000, QLatin1Char('k'));
}

void TestPassword::hashRoundTrip() {
    QFETCH(QString, password);
    const QString first = hashPassword(password);
    const QString second = hashPassword(password);
    QVERIFY(first.startsWith(QLatin1String("$argon2id$")));
    QVERIFY(isPasswordHash(first));
    QVERIFY(first != second); // a fresh salt every time
    QVERIFY(!first.contains(password));
    QVERIFY(verifyPassword(first, password));
    QVERIFY(verifyPassword(second, password));
    QVERIFY(!verifyPassword(first, password + QLatin1Char('x')));
    // chopped(1) cuts one UTF-16 unit, so the emoji row ends in half a surrogate pair here. The
    // 1000-character row tries 1001 characters above and 999 here, so hashing only the beginning
    // of a long password would show.
    QVERIFY(!verifyPassword(first, password.chopped(1)));
}

void TestPassword::verifyStoredForms_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("matches");
    QTest::newRow("clear, equal") << "oldsecret"
                                  << "oldsecret" << true;
    QTest::newRow("clear, case differs") << "oldsecret"
                                         << "OldSecret" << false;
    QTest::newRow("clear, prefix") << "oldsecret"
                                   << "oldsecre" << false;
    QTest::newRow("clear, longer") << "oldsecret"
                                   << "oldsecret " << false;
    QTest::newRow("clear, chinese") << "密码一二三"
                                    << "密码一二三" << true;
    // An empty stored value matches nothing, not even an empty entry.
    QTest::newRow("empty stored, empty typed") << ""
                                               << "" << false;
    QTest::newRow("NULL stored") << QString() << "" << false;
    // Text with the marker is never compared as clear text, so typing the stored value back must
    // fail.
    QTest::newRow("marker only, typed literally") << "$argon2id$"
                                                  << "$argon2id$" << false;
    QTest::newRow("truncated hash, typed literally") << "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA"
                                                     << "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA" << false;
    // Without the "d" the marker is not met, so this is compared as clear text.
    QTest::newRow("other scheme is clear text") << "$argon2i$abc"
                                                << "$argon2i$abc" << true;
}

void TestPassword::verifyStoredForms() {
    QFETCH(QString, stored);
    QFETCH(QString, password);
    QFETCH(bool, matches);
    QCOMPARE(verifyPassword(stored, password), matches);
}

QTEST_GUILESS_MAIN(TestPassword)
#include "test_password.moc"
