// The written form of numbers: reports and the stored score column depend on it.
#include "report/numbertext.h"

#include <QLocale>
#include <QtTest>

#include <limits>

using namespace tavlin;

// Pushes a table of Score values, some built as double and some as quint64, through formatNumber
// and compares the text with an exact string. Rows holding a double also go through formatReal and
// are parsed back, so one table covers both functions. A separate test switches the process to
// German defaults and expects the decimal point to stay a point.
Q_DECLARE_METATYPE(tavlin::Score)

class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    void formatsScores_data();
    void formatsScores();
    void ignoresTheLocale();
};

void TestNumberText::formatsScores_data() {
    QTest::addColumn<Score>("score");
    QTest::addColumn<QString>("expected");
    // Device values as the parser scales them.
    QTest::newRow("47 / 10") << Score(47 / 10.0) << "4.7";
    QTest::newRow("100753 / 100") << Score(100753 / 100.0) << "1007.53";
    QTest::newRow("400 / 100 keeps one decimal") << Score(400 / 100.0) << "4.0";
    QTest::newRow("5 / 100") << Score(5 / 100.0) << "0.05";
    QTest::newRow("real zero") << Score(0.0) << "0.0";
    QTest::newRow("negative zero") << Score(-0.0) << "0.0";
    QTest::newRow("largest 2-byte value / 10") << Score(65535 / 10.0) << "6553.5";
    QTest::newRow("largest 4-byte value / 100") << Score(4294967295 / 100.0) << "42949672.95";
    QTest::newRow("shortest round trip, not 17 digits") << Score(0.1 + 0.2) << "0.30000000000000004";
    QTest::newRow("negative real") << Score(-2.5) << "-2.5";
    QTest::newRow("large, no exponent") << Score(1e21) << "1000000000000000000000.0";
    QTest::newRow("small, no exponent") << Score(1e-7) << "0.0000001";
    // The type decides the form: quint64{0} is written "0", while the double 0.0 above becomes
    // "0.0".
    QTest::newRow("whole zero") << Score(quint64{0}) << "0";
    QTest::newRow("whole score") << Score(quint64{14}) << "14";
    QTest::newRow("largest whole") << Score(std::numeric_limits<quint64>::max()) << "18446744073709551615";
}

void TestNumberText::formatsScores() {
    QFETCH(Score, score);
    QFETCH(QString, expected);
    QCOMPARE(formatNumber(score), expected);
    if (const auto* real = std::get_if<double>(&score)) {
        QCOMPARE(formatReal(*real), expected);
        // -0.0 == 0.0 holds, so the negative-zero row is compared with plain 0.0, matching its
        // unsigned text.
        QCOMPARE(expected.toDouble(), *real == 0.0 ? 0.0 : *real); // reads back the same
    }
}

void TestNumberText::ignoresTheLocale() {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; to_chars ignores it either way
    const QString text = formatReal(4.7);
    // Both defaults go back before the comparison, because a failing QCOMPARE returns at once and
    // would leave German settings behind.
    QLocale::setDefault(saved);
    std::setlocale(LC_ALL, "C");
    QCOMPARE(text, QStringLiteral("4.7"));
}

QTEST_APPLESS_MAIN(TestNumberText)
#include "test_numbertext.moc"
