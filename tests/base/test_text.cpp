/*
 * Table-driven checks of the text helpers: filling placeholders, printing raw bytes, checking
 * UTF-8, reading stored dates and shortening file names for the log. Qt Test runs a slot once for
 * each row that the slot of the same name with "_data" has added. QFETCH finds a value by column
 * name and type, so both must agree between the two slots. The last slot has no table and checks
 * the translation call directly.
 */
#include "base/i18n.h"
#include "base/text.h"

#include <QtTest>

using namespace tavlin;

// Column values travel through Qt's meta-type system, which learns of the optional date here. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QDate>)

class TextTest : public QObject {
    Q_OBJECT
private slots:
    void placeholders_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << "Open {0} successful" << QStringList{"COM3"} << "Open COM3 successful";
        QTest::newRow("two, reordered") << "{1}-{0}" << QStringList{"a", "b"} << "b-a";
        QTest::newRow("missing arg stays") << "x {2}" << QStringList{"a"} << "x {2}";
        // One pass over the pattern gives "{1}z"; replacing {0} and then {1} in the whole text
        // would give "zz".
        QTest::newRow("arg not rescanned") << "{0}{1}" << QStringList{"{1}", "z"} << "{1}z";
        QTest::newRow("braces without digits") << "{a} {} {" << QStringList{"q"} << "{a} {} {";
        QTest::newRow("repeated") << "{0}{0}" << QStringList{"ab"} << "abab";
    }
    void placeholders() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QCOMPARE(fillPlaceholders(pattern, args), expected);
    }

    void bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reply") << QByteArray("OK\r\n") << "b'OK\\r\\n'";
        // The length is given because the data starts with a zero byte, at which the constructor
        // without a length would stop.
        QTest::newRow("control and high") << QByteArray("\x00\x1b\xff", 3) << "b'\\x00\\x1b\\xff'";
        QTest::newRow("quote and backslash") << QByteArray("a'\\") << "b'a\\'\\\\'";
        QTest::newRow("empty") << QByteArray() << "b''";
    }
    void bytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(bytesLiteral(bytes), expected);
        // The "reply" row holds a real line feed, which must come out as a backslash and an n so
        // that the literal stays on one line.
        QVERIFY(!bytesLiteral(bytes).contains(QLatin1Char('\n')));
    }

    void utf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("OK\r\n") << true;
        QTest::newRow("chinese") << QString("设备无数据").toUtf8() << true;
        QTest::newRow("lone continuation") << QByteArray("\x80") << false;
        // E8 announces three bytes, but only two are there.
        QTest::newRow("truncated sequence") << QByteArray("\xe8\xae") << false;
        QTest::newRow("0xff") << QByteArray("ab\xff") << false;
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
        // These two bytes would decode to 2F, the slash, which has to be written as one byte; the
        // next row spreads it over three.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
        // Decodes to U+D800, half of a UTF-16 pair and not a character by itself.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
        // Decodes to 110000 hex, one past the last code point.
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        QTest::newRow("bad continuation") << QByteArray("\xe8\x41\x80") << false;
    }
    void utf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(isValidUtf8(bytes), valid);
    }

    void parseStoredDate_data() {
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
        QTest::newRow("two-digit year") << "22/06/18" << std::optional<QDate>();
        QTest::newRow("time after it") << "2022/06/18 10:00" << std::optional<QDate>();
        QTest::newRow("empty") << "" << std::optional<QDate>();
        // QChar::isDigit() is true for these characters too, so this row pins the format down to
        // ASCII digits.
        QTest::newRow("fullwidth digits") << "２０２２/06/18" << std::optional<QDate>();
    }

    void parseStoredDate() {
        QFETCH(QString, text);
        QFETCH(std::optional<QDate>, expected);
        // The namespace is spelled out because the slot has the same name and hides the function
        // inside the class.
        QCOMPARE(tavlin::parseStoredDate(text), expected);
        if (expected) {
            // An accepted date must survive being written by dateText() and read again, whether or
            // not its source had leading zeros.
            QCOMPARE(tavlin::parseStoredDate(dateText(*expected)), expected);
        }
    }

    // Files of the reports folder as the log names them: the report number and the ending,
    // never the patient's name.
    void fileForLog_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("logged");
        const QString cut = QString(QChar(0x2026));
        QTest::newRow("document") << "./reports/20230507093015-Anna Li.docx"
                                  << "20230507093015-" + cut + ".docx";
        QTest::newRow("its PDF") << "/w/reports/20230507093015-王小红.pdf"
                                 << "20230507093015-" + cut + ".pdf";
        QTest::newRow("recovered twice") << "20230507093015-Anna.docx.1"
                                         << "20230507093015-" + cut + ".docx.1";
        QTest::newRow("hidden partial") << ".20230507093015-Anna.docx"
                                        << ".20230507093015-" + cut + ".docx";
        // The dot inside the name must not start the ending, or " Li" would reach the log.
        QTest::newRow("name with a dot") << "20230507093015-A. Li.docx"
                                         << "20230507093015-" + cut + ".docx";
        QTest::newRow("set aside") << "20230507093015.deleting"
                                   << "20230507093015.deleting";
        // Here the part after the dash is a counter and not a name, so it stays.
        QTest::newRow("second set aside") << "20230507093015-1.deleting"
                                          << "20230507093015-1.deleting";
        QTest::newRow("no report number") << "reports/Anna Li.docx" << cut + ".docx";
        QTest::newRow("nothing known") << "Anna Li" << cut;
    }
    void fileForLog() {
        QFETCH(QString, path);
        QFETCH(QString, logged);
        QCOMPARE(tavlin::fileForLog(path), logged);
    }

    void emptySourceGivesEmpty() {
        QCOMPARE(_(""), QString());
        // No translation is set up here, so the source text itself comes back.
        QCOMPARE(_("未知"), QString("未知"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The include below brings in the moc
// output for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TextTest)
#include "test_text.moc"
