// Recordings of downloads: what goes in comes out, a recording replays to the record the
// download gave, and a recording that is not whole is refused rather than half read.
#include "device/recording.h"

#include "device/dump.h"

#include <QtEndian>
#include <QtTest>

using namespace tavlin;

namespace {

// An unreadable file gives an empty array, which initTestCase turns into a failure before any
// other test uses it.
QByteArray deviceDump() {
    QFile f(QStringLiteral(TAVLIN_TEST_DATA "/device/fast-717.dump"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A valid recording with one byte replaced; the position must lie inside the recording.
QByteArray recordingWith(qsizetype at, char byte) {
    QByteArray r = encodeRecording(deviceDump());
    r[at] = byte;
    return r;
}

} // namespace

// As the tests use it, a recording is the letters TVRC, a version byte, the size of the dump as
// four big-endian bytes from offset 5, then the compressed stream.
class TestRecording : public QObject {
    Q_OBJECT
private slots:
    // When this fails, QtTest skips the remaining tests, so they do not run on an empty dump.
    void initTestCase() { QVERIFY(deviceDump().size() > 9000); }

    void bytesComeBackUnchanged_data() {
        QTest::addColumn<QByteArray>("gathered");
        QTest::newRow("device dump") << deviceDump();
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("binary and UTF-8") << QByteArray("\0\xff\r\nEND\r\n\xe5\xa5\xb3", 10);
    }
    void bytesComeBackUnchanged() {
        QFETCH(QByteArray, gathered);
        const QByteArray recording = encodeRecording(gathered);
        QVERIFY(recording.startsWith(QByteArray("TVRC\x01", 5)));
        QString error;
        const std::optional<QByteArray> back = decodeRecording(recording, &error);
        QVERIFY2(back, qPrintable(error));
        QCOMPARE(*back, gathered);
    }

    // The record the worker delivers for the same bytes: scores, series and the bytes themselves.
    void replayGivesTheDownloadedRecord() {
        const QByteArray dump = deviceDump();
        RawData downloaded;
        QCOMPARE(parseDump(dump, true, downloaded, nullptr).code, 0);
        // The record also carries the raw bytes and the comparison covers them, so they are put in
        // by hand here.
        downloaded.gathered = dump;
        const std::optional<RawData> replayed = replayRecording(encodeRecording(dump));
        QVERIFY(replayed);
        QVERIFY(*replayed == downloaded);
        QCOMPARE(replayed->EMGP.size(), 700);
        QCOMPARE(replayed->TS, 54.2);
        // The dump is mostly hex text: it shrinks to well under half.
        QVERIFY(encodeRecording(dump).size() < dump.size() / 2);
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("recording");
        const QByteArray good = encodeRecording(deviceDump());
        QByteArray hugeClaim = good;
        // A claim of almost 4 GiB must be refused rather than believed as a buffer size.
        qToBigEndian<quint32>(0xFFFFFFF0u, hugeClaim.data() + 5);
        QByteArray longerClaim = good;
        // The stream itself is intact here; only the claimed size is one byte more than it yields.
        qToBigEndian<quint32>(static_cast<quint32>(deviceDump().size() + 1), longerClaim.data() + 5);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("another kind of file") << recordingWith(0, 'P');
        QTest::newRow("later version") << recordingWith(4, '\x02');
        // Five bytes are the letters and the version, with neither size nor stream.
        QTest::newRow("header only") << good.left(5);
        QTest::newRow("cut in the stream") << good.left(good.size() / 2);
        // Flipping a bit of the byte already there guarantees a change, which a fixed value could
        // not.
        QTest::newRow("flipped byte in the stream")
            << recordingWith(good.size() / 2, good.at(good.size() / 2) ^ 0x10);
        QTest::newRow("size beyond any dump") << hugeClaim;
        QTest::newRow("size that does not match") << longerClaim;
    }
    // Both entry points must refuse, and decoding must also say why.
    void refused() {
        QFETCH(QByteArray, recording);
        QString error;
        QVERIFY(!decodeRecording(recording, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!replayRecording(recording));
    }

    // A recording whose dump no download would have read gives no record either.
    void replayRefusesWhatNoDownloadReads_data() {
        QTest::addColumn<QByteArray>("dump");
        QTest::newRow("no data") << QByteArray("END\r\n");
        // One hex digit short of a well-formed value such as PA2F00.
        QTest::newRow("malformed value") << QByteArray("PA2F0\r\nEND\r\n");
        QTest::newRow("not UTF-8") << QByteArray("PA2F00\r\n\xff\r\nEND\r\n");
    }
    void replayRefusesWhatNoDownloadReads() {
        QFETCH(QByteArray, dump);
        // Decoding must succeed first: the recording is whole, so the refusal below comes from
        // reading the dump in it.
        QVERIFY(decodeRecording(encodeRecording(dump)));
        QString error;
        QVERIFY(!replayRecording(encodeRecording(dump), &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecording)
#include "test_recording.moc"
