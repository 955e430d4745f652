// The dump parse: worked values, whole dumps, and input no device should send.

#include "base/log.h"
#include "device/dump.h"

#include <QRandomGenerator>
#include <QtTest>

#include <variant>

using namespace tavlin;

namespace {

// A score as the report will see it: the kind matters, not just the number.
QString describe(const Score& s) {
    if (const auto* whole = std::get_if<quint64>(&s)) {
        return QStringLiteral("whole %1").arg(*whole);
    }
    // Seventeen significant digits tell any two different doubles apart, so two equal strings mean
    // two equal values and no rounding can hide a wrong scale.
    return QStringLiteral("real %1").arg(std::get<double>(s), 0, 'g', 17);
}

// A code that the score table lacks gives a null string, which matches no expected text, so the
// test row fails instead of dereferencing null.
QString scoreOf(const RawData& r, const QString& code) {
    const ScoreField* field = scoreField(code.toStdString());
    return field ? describe(scoreValue(r, *field)) : QString();
}

// Every score field read by its name, independently of the score table.
QStringList fieldsByName(const RawData& r) {
    return {describe(r.PA), describe(r.PD), describe(r.PS), describe(r.FM), describe(r.FU), describe(r.FR),
            describe(r.FS), describe(r.SA), describe(r.SD), describe(r.SS), describe(r.EA), describe(r.ED),
            describe(r.ES), describe(r.AA), describe(r.AD), describe(r.AS), describe(r.TS)};
}

// One parse with what it returned, what it stored and what it logged, so that a test can check the
// three together.
struct Parsed {
    DumpResult result;
    RawData record;
    QStringList warnings;
};

// The sink writes into the local result, so it has to be removed before the function returns; a
// later log entry would otherwise go through a dangling reference. The second argument of
// parseDump tells whether END has come in. Here it is found by a plain search, so "SENDEND" sets
// it too.
Parsed parse(const QByteArray& text) {
    Parsed out;
    log::setSink([&out](log::Level, const QString& entry) { out.warnings << entry; });
    out.result = parseDump(text, text.contains("END"), out.record, nullptr);
    log::setSink({});
    return out;
}

// An unreadable file gives an empty array. That parses to code 2, so the tests that expect 0 or 1
// from the device's dump fail visibly.
QByteArray readGolden(const char* name) {
    QFile f(QStringLiteral(TAVLIN_TEST_DATA "/device/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A line is 3 letters, 8 digits and CR LF, which makes the 13 bytes reserved for each. Both
// channels read 0.5 in every line.
QByteArray emgLines(int count) {
    QByteArray out;
    out.reserve(count * 13);
    for (int i = 0; i < count; ++i) {
        out += "EMG05000500\r\n";
    }
    return out;
}

} // namespace

// Most slots come in pairs: Qt Test calls the slot ending in _data first, then runs its partner
// once per row. The expected numbers are worked out by hand rather than with the parser's own
// conversion, so an error there cannot cancel itself out.
class DumpTest : public QObject {
    Q_OBJECT
private slots:
    // Digits are swapped in pairs, since two of them make a byte: 91 89 01 00 becomes 00 01 89 91.
    // The result is in lower case whatever the input was. An empty input is valid and stays empty.
    void byteOrder_data() {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("reversed");
        QTest::newRow("two bytes") << QByteArray("2F00") << true << QByteArray("002f");
        QTest::newRow("four bytes") << QByteArray("91890100") << true << QByteArray("00018991");
        QTest::newRow("lower case") << QByteArray("a90bb403") << true << QByteArray("03b40ba9");
        QTest::newRow("empty") << QByteArray() << true << QByteArray();
        QTest::newRow("odd") << QByteArray("2F0") << false << QByteArray();
        QTest::newRow("one digit") << QByteArray("E") << false << QByteArray();
        QTest::newRow("letter beyond F") << QByteArray("2G00") << false << QByteArray();
        // This row and the next have an even length, so the length check alone would let them
        // through. Common number parsers accept a leading sign or space, hence the need to test
        // each character.
        QTest::newRow("sign") << QByteArray("+F") << false << QByteArray();
        QTest::newRow("space") << QByteArray(" F00") << false << QByteArray();
    }
    void byteOrder() {
        QFETCH(QByteArray, hex);
        QFETCH(bool, ok);
        QFETCH(QByteArray, reversed);
        const auto got = big_small_end_convert(std::string_view(hex.constData(), hex.size()));
        QCOMPARE(got.has_value(), ok);
        // A refused input holds no value, so the optional may be read in the accepted rows only.
        if (ok) {
            QCOMPARE(QByteArray::fromStdString(*got), reversed);
        }
    }

    // Each score line by itself, behind which a dump needs more than two pieces to count.
    void scores_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("stored");
        // 2F00 turns into 002f, which is 47, and PA counts in tenths: 4.7.
        QTest::newRow("PA") << QByteArray("PA2F00") << "PA" << describe(4.7);
        QTest::newRow("PA lower-case digits") << QByteArray("PA2f00") << "PA" << describe(4.7);
        // PD has four bytes and counts in hundredths: 91890100 turns into 00018991, which is
        // 100753, so 1007.53.
        QTest::newRow("PD") << QByteArray("PD91890100") << "PD" << describe(1007.53);
        QTest::newRow("PS") << QByteArray("PS0E") << "PS" << describe(quint64{14});
        QTest::newRow("FM") << QByteArray("FM0500") << "FM" << describe(0.5);
        QTest::newRow("FU") << QByteArray("FU0000") << "FU" << describe(0.0);
        QTest::newRow("FR") << QByteArray("FR0000") << "FR" << describe(0.0);
        QTest::newRow("FS") << QByteArray("FS3C") << "FS" << describe(quint64{60});
        QTest::newRow("SA") << QByteArray("SA0400") << "SA" << describe(0.4);
        QTest::newRow("SD") << QByteArray("SD00000000") << "SD" << describe(0.0);
        QTest::newRow("SS") << QByteArray("SS32") << "SS" << describe(quint64{50});
        QTest::newRow("EA") << QByteArray("EA0400") << "EA" << describe(0.4);
        QTest::newRow("ED") << QByteArray("ED00000000") << "ED" << describe(0.0);
        QTest::newRow("ES") << QByteArray("ES32") << "ES" << describe(quint64{50});
        QTest::newRow("AA") << QByteArray("AA0400") << "AA" << describe(0.4);
        QTest::newRow("AD") << QByteArray("AD00000000") << "AD" << describe(0.0);
        QTest::newRow("AS becomes whole") << QByteArray("AS64") << "AS" << describe(quint64{100});
        QTest::newRow("TS") << QByteArray("TS1E02") << "TS" << describe(54.2);
        // The number of bytes is not tied to the code: 0E00 turns into 000e, the same 14 that the
        // single byte 0E gives.
        QTest::newRow("width is free") << QByteArray("PS0E00") << "PS" << describe(quint64{14});
        // Sixteen digits fill a quint64 exactly. Nine bytes are an error, as a row of dumps_data
        // shows.
        QTest::newRow("eight bytes") << QByteArray("PSFFFFFFFFFFFFFFFF") << "PS"
                                     << describe(quint64{0xFFFFFFFFFFFFFFFFull});
        QTest::newRow("later line wins") << QByteArray("PS01\r\nPS02") << "PS" << describe(quint64{2});
    }
    void scores() {
        QFETCH(QByteArray, line);
        QFETCH(QString, code);
        QFETCH(QString, stored);
        // Split at CR LF, this gives the line, END and an empty tail: three pieces, just enough
        // not to be taken for "no data".
        const Parsed p = parse(line + "\r\nEND\r\n");
        QCOMPARE(p.result.code, 0);
        QCOMPARE(scoreOf(p.record, code), stored);
        QVERIFY(p.record.msg.isEmpty());
    }

    // Each code with the device value 10 fills its own field, scaled by its own rule, and
    // no other: a score table with two fields or two scales swapped fails here.
    void eachCodeFillsOnlyItsField() {
        // The index is shared: this list, the expected values below, fieldsByName and kScoreFields
        // must keep the same order, or the loop compares unrelated fields.
        const QStringList codes{"PA", "PD", "PS", "FM", "FU", "FR", "FS", "SA", "SD",
                                "SS", "EA", "ED", "ES", "AA", "AD", "AS", "TS"};
        // What the device value 10 becomes for each code: 1.0 where the scale is tenths, 0.1 where
        // it is hundredths, and the whole number 10 for the codes ending in S except TS, which is
        // in tenths.
        const QStringList tenTimes{describe(1.0),         describe(0.1), describe(quint64{10}),
                                   describe(1.0),         describe(0.1), describe(0.1),
                                   describe(quint64{10}), describe(1.0), describe(0.1),
                                   describe(quint64{10}), describe(1.0), describe(0.1),
                                   describe(quint64{10}), describe(1.0), describe(0.1),
                                   describe(quint64{10}), describe(1.0)};
        const QStringList initial = fieldsByName(RawData{});
        // Checked before the loop, which indexes the table by the positions of this list.
        QCOMPARE(int(kScoreFields.size()), codes.size());
        for (int i = 0; i < codes.size(); ++i) {
            // 0A00 turns into 000a, which is 10. The record is new in each round, so nothing
            // carries over from the code before.
            const Parsed p = parse(codes[i].toLatin1() + "0A00\r\nEND\r\n");
            QCOMPARE(p.result.code, 0);
            QStringList expected = initial;
            expected[i] = tenTimes[i];
            QCOMPARE(fieldsByName(p.record), expected);
            // The length is given explicitly, so the comparison does not depend on a terminating
            // NUL after the two letters.
            QCOMPARE(QLatin1String(kScoreFields[i].code.data(), 2), codes[i]);
        }
    }

    // Of the eight digits the first four are the pelvic sample and the last four the abdominal
    // one. Each half is reversed by itself and divided by 10.
    void emg_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QVector<double>>("pelvic");
        QTest::addColumn<QVector<double>>("abdominal");
        QTest::newRow("equal") << QByteArray("EMG05000500") << QVector<double>{0.5} << QVector<double>{0.5};
        // A90B turns into 0ba9, 2985, so 298.5; B403 turns into 03b4, 948, so 94.8. Different
        // halves reveal swapped channels, which the row above cannot.
        QTest::newRow("mixed") << QByteArray("EMGA90BB403") << QVector<double>{298.5}
                               << QVector<double>{94.8};
        QTest::newRow("high abdominal")
            << QByteArray("EMG060005A4") << QVector<double>{0.6} << QVector<double>{4198.9};
        QTest::newRow("maximum") << QByteArray("EMGffffffff") << QVector<double>{6553.5}
                                 << QVector<double>{6553.5};
        // A wrong number of digits drops the line and the parse still succeeds, whereas eight
        // characters with a bad digit among them fail the whole dump.
        QTest::newRow("7 digits skipped")
            << QByteArray("EMG0500050") << QVector<double>{} << QVector<double>{};
        QTest::newRow("9 digits skipped")
            << QByteArray("EMG050005000") << QVector<double>{} << QVector<double>{};
        QTest::newRow("EM alone skipped") << QByteArray("EM") << QVector<double>{} << QVector<double>{};
        QTest::newRow("E alone skipped") << QByteArray("E") << QVector<double>{} << QVector<double>{};
        QTest::newRow("order kept") << QByteArray("EMG01000200\r\nEMG03000400") << QVector<double>{0.1, 0.3}
                                    << QVector<double>{0.2, 0.4};
    }
    void emg() {
        QFETCH(QByteArray, line);
        QFETCH(QVector<double>, pelvic);
        QFETCH(QVector<double>, abdominal);
        const Parsed p = parse(line + "\r\nEND\r\n");
        QCOMPARE(p.result.code, 0);
        QCOMPARE(p.record.EMGP, pelvic);
        QCOMPARE(p.record.EMGF, abdominal);
    }

    // Whole texts as the gathering hands them over, including what no device should send.
    void dumps_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("samples");

        const QByteArray golden = readGolden("fast-717.dump");
        // The count is 17 score lines, 700 EMG lines, END and the empty piece after the last CR
        // LF.
        QTest::newRow("device dump, 719 pieces") << golden << 0 << 700;
        QTest::newRow("dump ending right after END") << golden.chopped(2) << 0 << 700;
        QTest::newRow("nothing") << QByteArray() << 2 << 0;
        QTest::newRow("only END") << QByteArray("END\r\n") << 2 << 0;
        QTest::newRow("one score line and END: two pieces") << QByteArray("PA2F00\r\nEND") << 2 << 0;
        // Three pieces are enough for code 0, even though none is understood and END is missing.
        QTest::newRow("nothing usable") << QByteArray("a\r\nb\r\nc") << 0 << 0;
        QTest::newRow("SENDEND skipped") << QByteArray("SENDEND\r\nEMG05000500\r\nEND\r\n") << 0 << 1;
        QTest::newRow("lower-case codes skipped") << QByteArray("pa2f00\r\nemg05000500\r\nEND\r\n") << 0 << 0;
        // CR LF is the one separator, so with bare LFs the whole text is a single piece and counts
        // as no data.
        QTest::newRow("lines without CR") << QByteArray("PA2F00\nEMG05000500\nEND\n") << 2 << 0;

        QTest::newRow("odd digits") << QByteArray("PA2F0\r\nEND\r\n") << 1 << 0;
        // Reversing an empty string succeeds, yet a score without digits has to be an error and
        // not a zero.
        QTest::newRow("score without value") << QByteArray("PA\r\nEND\r\n") << 1 << 0;
        QTest::newRow("EMG letter beyond F") << QByteArray("EMG0500050G\r\nEND\r\n") << 1 << 0;
        // The digits are checked even though the code is unknown; with good digits the same code
        // costs a warning only.
        QTest::newRow("unknown EM code, bad digits") << QByteArray("EMX0500050Z\r\nEND\r\n") << 1 << 0;
        // Reversed, these nine bytes are just the number 1, so it is the width that is refused and
        // not the size of the value.
        QTest::newRow("value wider than 8 bytes") << QByteArray("PS010000000000000000\r\nEND\r\n") << 1 << 0;
        // The literal is split so that the 0 after the NUL is not read as part of the octal
        // escape, and the length 13 is given because the constructor would otherwise stop at the
        // NUL.
        QTest::newRow("NUL inside a value") << QByteArray("PA2F\0"
                                                          "0\r\nEND\r\n",
                                                          13)
                                            << 1 << 0;
        // The last character takes two bytes, so the value is nine bytes but eight characters.
        // Nine digits would be skipped; the error shows that characters are counted.
        QTest::newRow("EMG with multi-byte characters")
            << QString("EMG0500050é\r\nEND\r\n").toUtf8() << 1 << 0;
        QTest::newRow("invalid UTF-8") << QByteArray("PA2F00\r\n\xff\xfe\r\nEND\r\n") << 1 << 0;
        QTest::newRow("cut off before END") << golden.left(golden.size() / 2) << 1 << 0;
        // Two pieces would mean no data, but a device's score line without END marks a transfer
        // that broke off, so the code is 1. The noise row below, also two pieces without END,
        // stays at 2.
        QTest::newRow("cut off inside a score line") << QByteArray("PA2F00\r\nPD9189") << 1 << 0;
        QTest::newRow("noise without END stays no data") << QByteArray("xyz\r\nq") << 2 << 0;

        QByteArray bytes(10 * 1024 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes in every run, so a failure can be repeated.
        QRandomGenerator rng(7);
        for (char& c : bytes) {
            c = static_cast<char>(rng.bounded(256));
        }
        QTest::newRow("10 MB of random bytes") << bytes << 1 << 0;
        QByteArray letters(10 * 1024 * 1024, 'x');
        QTest::newRow("10 MB of one line") << letters << 2 << 0;
        QByteArray lines;
        for (int i = 0; i < 1024 * 1024; ++i) {
            lines += "zzzzzzzz\r\n";
        }
        QTest::newRow("10 MB of noise lines") << lines << 0 << 0;
        QTest::newRow("100000 EMG lines") << emgLines(100000) + "END\r\n" << 0 << 100000;
    }
    void dumps() {
        QFETCH(QByteArray, text);
        QFETCH(int, code);
        QFETCH(int, samples);
        const Parsed p = parse(text);
        QCOMPARE(p.result.code, code);
        // An error text accompanies code 1 and no other code.
        QCOMPARE(p.result.error.isEmpty(), code != 1);
        if (code == 2) {
            QCOMPARE(p.record.msg, QStringLiteral("设备无数据"));
        }
        // After a failed parse the record's series are not checked, so the sample count in those
        // rows has no effect.
        if (code != 1) {
            QCOMPARE(p.record.EMGP.size(), samples);
            QCOMPARE(p.record.EMGF.size(), samples);
        }
    }

    void goldenDumpGivesEveryScore() {
        const Parsed p = parse(readGolden("fast-717.dump"));
        QCOMPARE(p.result.code, 0);
        const QStringList expected{describe(4.7),          describe(1007.53), describe(quint64{14}),
                                   describe(0.5),          describe(0.0),     describe(0.0),
                                   describe(quint64{60}),  describe(0.4),     describe(0.0),
                                   describe(quint64{50}),  describe(0.4),     describe(0.0),
                                   describe(quint64{50}),  describe(0.4),     describe(0.0),
                                   describe(quint64{100}), describe(54.2)};
        QStringList got;
        // The scores are read twice, through the table here and by member name below, so a table
        // entry pointing at the wrong field shows up as a difference.
        for (const ScoreField& field : kScoreFields) {
            got << describe(scoreValue(p.record, field));
        }
        QCOMPARE(got, expected);
        QCOMPARE(fieldsByName(p.record), expected);
        QCOMPARE(p.record.EMGP.mid(0, 3), (QVector<double>{0.5, 298.5, 0.6}));
        QCOMPARE(p.record.EMGF.mid(0, 3), (QVector<double>{0.5, 94.8, 4198.9}));
        QVERIFY(p.warnings.isEmpty());
    }

    // Without its line AS keeps the initial real 0.0 and does not become a whole 0. The check on
    // PS shows that the lines around the removed one are still read.
    void missingAsStaysRealZero() {
        QByteArray text = readGolden("fast-717.dump");
        text.replace("AS64\r\n", "");
        const Parsed p = parse(text);
        QCOMPARE(p.result.code, 0);
        QCOMPARE(describe(p.record.AS), describe(0.0));
        QCOMPARE(describe(p.record.PS), describe(quint64{14}));
    }

    // Unknown three-letter codes are logged, escaped, and change nothing.
    void unknownCode_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("warning");
        QTest::newRow("EMX") << QByteArray("EMX05000500") << "unknown opt EMX data b'00050005'";
        // A bare LF does not end a line, so it becomes the third character of the code and has to
        // be escaped to keep the log entry on one line.
        QTest::newRow("control character")
            << QByteArray("EM\n05000500") << "unknown opt EM\\n data b'00050005'";
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // zeros and fives would become part of it.
        QTest::newRow("escape sequence") << QByteArray("EM\x1b"
                                                       "05000500")
                                         << "unknown opt EM\\x1b data b'00050005'";
        // The code is three characters but four bytes; the log shows the last character as its two
        // UTF-8 bytes, c3 and a9.
        QTest::newRow("non-ASCII letter")
            << QString("EMé05000500").toUtf8() << "unknown opt EM\\xc3\\xa9 data b'00050005'";
    }
    void unknownCode() {
        QFETCH(QByteArray, line);
        QFETCH(QString, warning);
        const Parsed p = parse(line + "\r\nEND\r\n");
        QCOMPARE(p.result.code, 0);
        QVERIFY(p.record.EMGP.isEmpty());
        QCOMPARE(p.warnings.size(), 1);
        // Only the end is compared, since the entry starts with a part that the test does not fix.
        QVERIFY2(p.warnings.first().endsWith(" - WARNING: " + warning), qPrintable(p.warnings.first()));
    }

    // The record is emptied before a parse, so a reused one never mixes two dumps.
    void parseStartsWithEmptySeries() {
        // The helper parse() makes a new record each time, so this test calls parseDump directly
        // with two old samples in each series. A size of 3 afterwards would mean that they were
        // kept.
        RawData record;
        record.EMGP = {1.0, 2.0};
        record.EMGF = {1.0, 2.0};
        QCOMPARE(parseDump("EMG05000500\r\nEND\r\n", true, record, nullptr).code, 0);
        QCOMPARE(record.EMGP.size(), 1);
        QCOMPARE(record.EMGF.size(), 1);
    }
};

QTEST_GUILESS_MAIN(DumpTest)
#include "test_dump.moc"
