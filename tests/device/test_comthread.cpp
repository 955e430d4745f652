// The download worker on scripted ports: one result on every path, the port closed on every
// path, the record across the thread, never two downloads at once.

#include "config/config.h"
#include "device/comthread.h"
#include "fakeport.h"
#include "logcapture.h"

#include <QSemaphore>
#include <QtTest>

using namespace tavlin;
using namespace tavlin::test;

using Setup = std::function<void(FakeState&)>;
// Test columns are stored by meta-type, so both types have to be declared before addColumn uses
// them, and outside any namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(tavlin::DownloadFailure)

namespace {

// The scripted device looks up its answer by the exact bytes written, line end included. A command
// that differs in one byte gets no reply at all.
const QByteArray kLink = "LINK\r\n";
const QByteArray kGetr = "GETR\r\n";

// A recorded dump with 700 samples. The rows below use it whole, cut it short, split it into
// chunks or damage single digits, and so share one set of expected numbers.
QByteArray goldenDump() {
    QFile f(QStringLiteral(TAVLIN_TEST_DATA "/device/fast-717.dump"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every backend the worker asks for works on the same state. The test keeps that state and can
// look afterwards at what was written, opened and closed; the captured pointer keeps it alive as
// long as the factory.
ComThread::BackendFactory fakes(const std::shared_ptr<FakeState>& state) {
    return [state] { return std::make_unique<FakeBackend>(state); };
}

// Receives on this (the test's) thread, through a queued connection.
class Receiver : public QObject {
    Q_OBJECT
public:
    QList<int> codes;
    QList<RawData> records;
    // The thread each result was delivered on, to prove that the slot ran in the receiver's thread
    // and not in the worker's.
    QList<QThread*> threads;
    QList<DownloadProgress> progress;
    // Counts progress that arrives once a result is in. It has to stay 0, or a display could go
    // back to showing a running download after the end.
    int progressAfterResult = 0;
public slots:
    void sglReadFinished(int code, const tavlin::RawData& data) {
        codes << code;
        records << data;
        threads << QThread::currentThread();
    }
    void sglProgress(const tavlin::DownloadProgress& p) {
        progress << p;
        progressAfterResult += codes.isEmpty() ? 0 : 1;
    }
};

// What one download left behind, copied out because the Receiver ends with the helper function. If
// no result arrived, record keeps its defaults and codes is empty, which the comparison of codes
// reports.
struct Run {
    QList<int> codes;
    RawData record;
    QStringList log;
    QList<DownloadProgress> progress;
    int progressAfterResult = 0;
};

Run download(const std::shared_ptr<FakeState>& state) {
    Run out;
    Receiver receiver;
    // Declared before the worker and so destroyed after it: the log sink stays in place for
    // everything the worker logs. Entries below Warning are filtered out, which is why a good
    // download expects an empty log.
    const LogCapture capture(log::Level::Warning);
    {
        ComThread worker(fakes(state));
        // Emitted on the worker's thread, both signals are queued as events for this one. Result
        // and progress share one queue and so arrive in the order they were sent.
        QObject::connect(&worker, &ComThread::_signal_new_package, &receiver, &Receiver::sglReadFinished,
                         Qt::QueuedConnection);
        QObject::connect(&worker, &ComThread::_signal_progress, &receiver, &Receiver::sglProgress,
                         Qt::QueuedConnection);
        worker.start();
        // No event loop runs during this wait, so nothing reaches the receiver yet. The events are
        // held for the receiver and outlive the worker, which is destroyed at the closing brace.
        worker.wait();
    }
    // Delivers all queued signals in one go; without this call the lists copied below would be
    // empty.
    QCoreApplication::processEvents();
    out.codes = receiver.codes;
    out.progress = receiver.progress;
    out.progressAfterResult = receiver.progressAfterResult;
    if (!receiver.records.isEmpty()) {
        out.record = receiver.records.first();
    }
    out.log = capture.lines();
    return out;
}

} // namespace

class ComThreadTest : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before each test and each row, so that every download starts from the same
    // configured port, the one named in the expected log lines.
    void init() { set_com_port(QStringLiteral("/dev/ttyA")); }

    // One download per row: the code, the message, the samples and the lines that reach the log.
    void download_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<DownloadFailure>("failure"); // what the operator is told

        const QByteArray dump = goldenDump();
        // Puts one line with the given answers on the configured port. The replies are captured by
        // value because the setup runs in download(), after this function and its locals are gone.
        const auto device = [](const QMap<QByteArray, QList<Chunk>>& replies) {
            return Setup([replies](FakeState& s) { s.add("/dev/ttyA")->replies = replies; });
        };
        const QStringList initFailed{"ERROR: Init Device /dev/ttyA Failed"};

        QTest::newRow("complete dump")
            << device(deviceReplies(dump)) << 0 << "" << 700 << QStringList{} << DownloadFailure::None;
        // The three chunks add up to the whole dump: 4000 bytes, 11 bytes and the rest from 4011.
        // Their delays have to rise, since the fake port looks only at the first chunk still
        // pending.
        QTest::newRow("dump in pieces across polls")
            << device({{kLink, {{5, "OK\r\n"}}},
                       {kGetr,
                        {{5, "OK\r\n"},
                         {150, dump.left(4000)},
                         {450, dump.mid(4000, 11)},
                         {800, dump.mid(4011)}}}})
            << 0 << "" << 700 << QStringList{} << DownloadFailure::None;
        // The configured port exists but stays silent, and the device answers on the other one.
        // The search succeeds without a warning in the log.
        QTest::newRow("device found on another port") << Setup([dump](FakeState& s) {
            s.add("/dev/ttyA");
            s.add("/dev/ttyB")->replies = deviceReplies(dump);
        }) << 0 << "" << 700 << QStringList{} << DownloadFailure::None;
        QTest::newRow("no device, configured port missing")
            << Setup([](FakeState&) {}) << 1 << "下载数据失败" << 0
            << QStringList{"ERROR: No such file or directory", "ERROR: Init Device /dev/ttyA Failed"}
            << DownloadFailure::NoDevice;
        // Listing fails before any port is tried, so the log has the error text alone, without the
        // line about Init Device.
        QTest::newRow("listing the ports fails")
            << Setup([](FakeState& s) { s.listError = "cannot enumerate"; }) << 1 << "下载数据失败" << 0
            << QStringList{"ERROR: cannot enumerate"} << DownloadFailure::NoDevice;
        QTest::newRow("handshake refused")
            << device({{kLink, {{5, "ERR\r\n"}}}}) << 1 << "下载数据失败" << 0
            << QStringList{"WARNING: Connect return ERR", "ERROR: Init Device /dev/ttyA Failed"}
            << DownloadFailure::Refused;
        QTest::newRow("silent device")
            << device({}) << 1 << "下载数据失败" << 0
            << QStringList{"WARNING: Connect failed", "ERROR: Init Device /dev/ttyA Failed"}
            << DownloadFailure::NoAnswer;
        QTest::newRow("read command refused")
            << device({{kLink, {{5, "OK\r\n"}}}, {kGetr, {{5, "ERR\r\n"}}}}) << 1 << "下载数据失败" << 0
            << QStringList{"WARNING: readcmd failed", "ERROR: Init Device /dev/ttyA Failed"}
            << DownloadFailure::Refused;
        // A device that accepts the command and then sends nothing is no error: code 2, a message
        // of its own and an empty log. The next row shows that a bare END gives the same result.
        QTest::newRow("nothing after OK") << device({{kLink, {{5, "OK\r\n"}}}, {kGetr, {{5, "OK\r\n"}}}}) << 2
                                          << "设备无数据" << 0 << QStringList{} << DownloadFailure::NoData;
        QTest::newRow("only END") << device(deviceReplies("END\r\n")) << 2 << "设备无数据" << 0
                                  << QStringList{} << DownloadFailure::NoData;
        QTest::newRow("cut-off dump")
            << device(deviceReplies(dump.left(5000))) << 1 << "下载数据失败" << 0
            << QStringList{"ERROR: Incomplete data: no END in 5000 bytes"} << DownloadFailure::BrokeOff;
        // One digit is taken out, which leaves 2F0: three digits cannot be split into bytes of two
        // digits each.
        QByteArray odd = dump;
        odd.replace("PA2F00", "PA2F0");
        QTest::newRow("odd number of digits")
            << device(deviceReplies(odd)) << 1 << "下载数据失败" << 0
            << QStringList{"ERROR: Malformed value b'2F0' for PA"} << DownloadFailure::BrokeOff;
        QByteArray late = dump;
        // EMG is followed by eight digits, so offset 10 is the last of them, and G is no
        // hexadecimal digit. The samples before it are well formed, yet the row expects none in
        // the record.
        late[late.lastIndexOf("EMG") + 10] = 'G';
        QTest::newRow("malformed last sample: nothing of the dump goes out")
            << device(deviceReplies(late)) << 1 << "下载数据失败" << 0
            << QStringList{"ERROR: Malformed value b'" +
                           QString::fromLatin1(late.mid(late.lastIndexOf("EMG") + 3, 8)) + "' for EMG"}
            << DownloadFailure::BrokeOff;
        QTest::newRow("not UTF-8") << device(deviceReplies("PA2F00\r\n\xff\r\nEND\r\n")) << 1
                                   << "下载数据失败" << 0
                                   << QStringList{"ERROR: Received data is not valid UTF-8"}
                                   << DownloadFailure::BrokeOff;
        QTest::newRow("line dropped mid-dump") << Setup([dump](FakeState& s) {
            const auto line = s.add("/dev/ttyA");
            line->replies = {{kLink, {{5, "OK\r\n"}}}, {kGetr, {{5, "OK\r\n"}, {150, dump.left(3000)}}}};
            // This is a time on the virtual clock, not a delay after a command. The 3000 bytes
            // have arrived by then; the next call on the port closes it and throws.
            line->dropAtMs = 500;
        }) << 1 << "下载数据失败" << 0 << QStringList{"ERROR: Input/output error"}
                                               << DownloadFailure::BrokeOff;
        // Builds the line without adding it to the state, so that a row can still change it first,
        // as the busy port does with listed.
        const auto refusedPort = [](const QString& name, const char* text, PortError::Kind kind) {
            const auto line = std::make_shared<FakeLine>();
            line->name = name;
            line->openError = QString::fromLatin1(text);
            line->openErrorKind = kind;
            return line;
        };
        // The same text is logged twice because the port is tried twice: once while probing the
        // listed ports, once as the configured port.
        QTest::newRow("configured port may not be opened")
            << Setup([refusedPort](FakeState& s) {
                   s.lines << refusedPort("/dev/ttyA", "Permission denied", PortError::Kind::NoPermission);
               })
            << 1 << "下载数据失败" << 0
            << QStringList{"ERROR: Permission denied", "ERROR: Permission denied",
                           "ERROR: Init Device /dev/ttyA Failed"}
            << DownloadFailure::NoPermission;
        // The last error is that the configured port does not exist, but the operator is told
        // about the refused permission, which the probe met earlier.
        QTest::newRow("configured port missing, the probe refused a port")
            << Setup([refusedPort](FakeState& s) {
                   s.lines << refusedPort("/dev/ttyACM0", "Permission denied", PortError::Kind::NoPermission);
               })
            << 1 << "下载数据失败" << 0
            << QStringList{"ERROR: Permission denied", "ERROR: No such file or directory",
                           "ERROR: Init Device /dev/ttyA Failed"}
            << DownloadFailure::NoPermission;
        QTest::newRow("port held by another program") << Setup([refusedPort](FakeState& s) {
            const auto line = refusedPort("/dev/ttyA", "Device or resource busy", PortError::Kind::Busy);
            // An unlisted port is not probed, only opened by its configured name, so the busy
            // error is logged once and not twice.
            line->listed = false;
            s.lines << line;
        }) << 1 << "下载数据失败" << 0
                                                      << QStringList{"ERROR: Device or resource busy",
                                                                     "ERROR: Init Device /dev/ttyA Failed"}
                                                      << DownloadFailure::PortBusy;
    }

    void download() {
        QFETCH(Setup, setup);
        QFETCH(int, code);
        QFETCH(QString, msg);
        QFETCH(int, samples);
        QFETCH(QStringList, log);
        QFETCH(DownloadFailure, failure);
        const auto state = std::make_shared<FakeState>();
        setup(*state);
        // The slot hides the free function of the same name; the leading colons reach the helper.
        const Run run = ::download(state);
        // Comparing the whole list catches a second result as well as a wrong code or none.
        QCOMPARE(run.codes, QList<int>{code});
        QCOMPARE(run.record.msg, msg);
        QCOMPARE(run.record.failure, failure);
        QCOMPARE(run.progressAfterResult, 0);
        QCOMPARE(run.record.EMGP.size(), samples);
        QCOMPARE(run.record.EMGF.size(), samples);
        QCOMPARE(run.log, log);
        for (const auto& line : state->lines) {
            QVERIFY2(!line->isOpen, qPrintable(line->name));
            // The fake port counts a close only if it was open, so equal counts mean that every
            // opening was ended. A port that was never opened passes with 0 and 0.
            QCOMPARE(line->closes, line->opens);
        }
        // The running mark has to be cleared on failing paths too, or the next row would be turned
        // away as if a download were still going on.
        QVERIFY(!ComThread::downloadRunning());
    }

    // Progress while a dump comes in over several polls: every step once, in order, then the
    // bytes as they grow at most once a poll, then the parse; all before the result.
    void progressWhileReceiving() {
        const QByteArray dump = goldenDump();
        const auto state = std::make_shared<FakeState>();
        state->add("/dev/ttyA")->replies = {
            {kLink, {{5, "OK\r\n"}}},
            {kGetr,
             {{5, "OK\r\n"}, {150, dump.left(4000)}, {450, dump.mid(4000, 11)}, {800, dump.mid(4011)}}}};
        const Run run = ::download(state);
        QCOMPARE(run.codes, QList<int>{0});
        QCOMPARE(run.progressAfterResult, 0);
        using Stage = DownloadProgress::Stage;
        QList<Stage> stages;
        QList<qint64> bytes;
        for (const DownloadProgress& p : run.progress) {
            stages << p.stage;
            bytes << p.receivedBytes;
            QCOMPARE(p.expectedBytes, qint64(-1));
            QCOMPARE(p.limitMs, 6000);
            // Worked out from the bytes so far in whole milliseconds: 4000 bytes give 156, the
            // fraction of 156.25 being dropped.
            QCOMPARE(p.wireMs, int(p.receivedBytes * 10 * 1000 / 256000));
        }
        QCOMPARE(stages,
                 (QList<Stage>{Stage::Probing, Stage::Connecting, Stage::Requesting, Stage::Receiving,
                               Stage::Receiving, Stage::Receiving, Stage::Receiving, Stage::Parsing}));
        // Matches the stages one by one: the first Receiving comes with 0 bytes, the next three
        // follow the chunks, and Parsing repeats the final size. Entries 4 to 6, whose times are
        // checked below, are those three.
        QCOMPARE(bytes, (QList<qint64>{0, 0, 0, 0, 4000, 4011, dump.size(), dump.size()}));
        // The gathering's own clock: the chunks arrive 150, 450 and 800 ms after the read command.
        QCOMPARE(run.progress[4].elapsedMs, 100);
        QCOMPARE(run.progress[5].elapsedMs, 400);
        QCOMPARE(run.progress[6].elapsedMs, 700);
    }

    void recordCrossesTheThread() {
        const auto state = std::make_shared<FakeState>();
        state->add("/dev/ttyA")->replies = deviceReplies(goldenDump());
        Receiver receiver;
        ComThread worker(fakes(state));
        connect(&worker, &ComThread::_signal_new_package, &receiver, &Receiver::sglReadFinished);
        worker.start();
        // Runs the event loop until the result arrives or the time is up. A plain wait() would
        // block this thread and the queued slot could not run.
        QTRY_COMPARE(receiver.codes, QList<int>{0});
        QCOMPARE(receiver.threads.first(), QThread::currentThread());
        QCOMPARE(receiver.records.first().TS, 54.2);
        // AS can hold more than one type; std::get throws if the value was not stored as a number
        // of this type.
        QCOMPARE(std::get<quint64>(receiver.records.first().AS), quint64{100});
        QCOMPARE(receiver.records.first().EMGF.at(2), 4198.9);
        // The result may arrive while run() is still finishing, and destroying a QThread that is
        // still running aborts the program.
        QVERIFY(worker.wait(10000));
    }

    // Program end: the download stops at its next wait, closes the port and delivers once.
    void interruption() {
        const auto state = std::make_shared<FakeState>();
        const auto line = state->add("/dev/ttyA");
        // The device accepts the command and then stays silent, which keeps the worker waiting for
        // data until the interruption.
        line->replies = {{kLink, {{5, "OK\r\n"}}}, {kGetr, {{5, "OK\r\n"}}}};
        Receiver receiver;
        const LogCapture capture(log::Level::Warning);
        ComThread worker(fakes(state));
        connect(&worker, &ComThread::_signal_new_package, &receiver, &Receiver::sglReadFinished,
                Qt::QueuedConnection);
        // The hook runs on the worker's thread, inside pause(), after the clock has moved. The
        // same pause() then asks its stop check again, so the request takes effect without another
        // wait.
        state->onPause = [&worker](qint64 now) {
            if (now >= 1000) {
                worker.requestInterruption();
            }
        };
        worker.start();
        QVERIFY(worker.wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(receiver.codes, QList<int>{1});
        QCOMPARE(receiver.records.first().failure, DownloadFailure::Interrupted);
        QCOMPARE(state->nowMs, qint64(1000)); // not the 6 s the gathering would take
        QVERIFY(!line->isOpen);
        QCOMPARE(capture.lines(), QStringList{"WARNING: Download interrupted"});
    }

    // A second worker while one downloads touches no port and fails at once; the first goes on.
    void neverTwoAtOnce() {
        const auto state = std::make_shared<FakeState>();
        const auto line = state->add("/dev/ttyA");
        line->replies = deviceReplies(goldenDump());
        // One semaphore reports that the first worker is in the middle of its download, the other
        // holds it there until the test lets go.
        QSemaphore inside;
        QSemaphore release;
        state->onPause = [&](qint64 now) {
            // Equality stops the worker at one moment only. With a comparison for 100 or later it
            // would block again at the next pause, as release is given just once.
            if (now == 100) {
                inside.release();
                release.acquire();
            }
        };
        Receiver first;
        Receiver second;
        ComThread one(fakes(state));
        ComThread two(fakes(state));
        connect(&one, &ComThread::_signal_new_package, &first, &Receiver::sglReadFinished,
                Qt::QueuedConnection);
        connect(&two, &ComThread::_signal_new_package, &second, &Receiver::sglReadFinished,
                Qt::QueuedConnection);
        one.start();
        // Without this the second worker could start first and be the one that gets through.
        inside.acquire();
        QVERIFY(ComThread::downloadRunning());
        const QByteArrayList writtenBefore = line->written;
        two.start();
        // The first worker is still held here, so the second can finish only by giving up. Had it
        // waited for its turn, this would time out.
        QVERIFY(two.wait(10000));
        // With the first worker blocked, any new command on the line could come only from the
        // second.
        QCOMPARE(line->written, writtenBefore);
        release.release();
        QVERIFY(one.wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(second.codes, QList<int>{1});
        QCOMPARE(second.records.first().failure, DownloadFailure::PortBusy);
        QCOMPARE(first.codes, QList<int>{0});
        QCOMPARE(first.records.first().EMGP.size(), 700);
    }

    // The parse members work on the worker's own record.
    void parseMembers() {
        // An empty state is enough, since the thread is not started and no port is opened.
        ComThread worker(fakes(std::make_shared<FakeState>()));
        // The digits are reversed in pairs, not one by one: 91 89 01 00 becomes 00 01 89 91. An
        // odd count, as in the next line, gives no value.
        QCOMPARE(ComThread::big_small_end_convert("91890100").value_or(""), std::string("00018991"));
        QVERIFY(!ComThread::big_small_end_convert("2F0"));
        Receiver receiver;
        connect(&worker, &ComThread::_signal_new_package, &receiver, &Receiver::sglReadFinished);
        // Called on the test's own thread, so the signal runs the slot directly and the result is
        // there on return. PA 2F00 is read low byte first as 0x002F = 47, giving 4.7; the first
        // four digits of EMG, A90B, are 0x0BA9 = 2985, giving 298.5.
        worker.ProcessData({"PA2F00", "EMGA90BB403", "END", ""});
        QCOMPARE(receiver.codes, QList<int>{0});
        QCOMPARE(receiver.records.first().PA, 4.7);
        QCOMPARE(receiver.records.first().EMGP, QVector<double>{298.5});
    }
};

// Creates a QCoreApplication without a window system, which the queued signals need for their
// events.
QTEST_GUILESS_MAIN(ComThreadTest)
#include "test_comthread.moc"
