// The real worker with QSerialPort against the device simulator on a real pseudo-terminal.

#include "base/log.h"
#include "config/config.h"
#include "device/comthread.h"
#include "device/recording.h"
#include "simulator.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace tavlin;
using namespace tavlin::test;

Q_DECLARE_METATYPE(tavlin::DownloadFailure)

namespace {

// QSerialPort for every operation; the list of ports is the test's, so that whatever serial
// ports the machine has are neither probed nor logged.
class ListedPorts final : public PortBackend {
public:
    explicit ListedPorts(QStringList ports) : m_ports(std::move(ports)) {}
    QStringList listPorts() override { return m_ports; }
    std::unique_ptr<SerialPort> open(const QString& name, qint32 bps, int timeoutMs) override {
        return m_real->open(name, bps, timeoutMs);
    }

private:
    QStringList m_ports;
    std::unique_ptr<PortBackend> m_real = makeQtSerialBackend();
};

ComThread::BackendFactory listing(const QStringList& ports = {}) {
    return [ports] { return std::make_unique<ListedPorts>(ports); };
}

struct Result {
    QList<int> codes;
    RawData record;
    QList<DownloadProgress> progress;
};

// One download on its own thread; the result arrives queued on this one.
Result download(ComThread::BackendFactory backend) {
    Result out;
    ComThread worker(std::move(backend));
    QObject::connect(&worker, &ComThread::_signal_new_package, &worker,
                     [&out](int code, const tavlin::RawData& data) {
                         out.codes << code;
                         out.record = data;
                     });
    QObject::connect(&worker, &ComThread::_signal_progress, &worker,
                     [&out](const tavlin::DownloadProgress& p) { out.progress << p; });
    worker.start();
    // The longest path is the gathering's 6 s plus the handshake; leave room for sanitizers.
    worker.wait(60000);
    QCoreApplication::processEvents();
    return out;
}

} // namespace

class DeviceEndToEndTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_logPath;

    // The log file's entries as "LEVEL: message".
    QStringList logged() {
        log::close();
        QFile f(m_logPath);
        QStringList out;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    out << QString::fromUtf8(line).section(QStringLiteral(" - "), 2);
                }
            }
        }
        return out;
    }

private slots:
    void initTestCase() {
        registerDeviceTypes();
        QVERIFY(QFile::exists(TAVLIN_APP_DIR "/device-sim"));
    }
    void init() {
        m_logPath = m_dir.filePath(QStringLiteral("%1.txt").arg(QTest::currentTestFunction()));
        QFile::remove(m_logPath);
        QVERIFY(log::open(m_logPath));
    }
    void cleanup() { log::close(); }

    // One row per behaviour of the device; {port} stands for the simulator's terminal.
    void download_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QStringList>("log"); // regular expressions, one per line of the log file
        QTest::addColumn<DownloadFailure>("failure");

        const QString failed = QStringLiteral("下载数据失败");
        const QString initFailed = QStringLiteral("ERROR: Init Device {port} Failed");
        QTest::newRow("standard assessment") << QStringList{"--scheme", "standard"} << 0 << "" << 1500
                                             << QStringList{} << DownloadFailure::None;
        QTest::newRow("fast assessment")
            << QStringList{"--scheme", "fast"} << 0 << "" << 700 << QStringList{} << DownloadFailure::None;
        QTest::newRow("device dump file")
            << QStringList{"--dump", TAVLIN_TEST_DATA "/device/fast-717.dump", "--no-pace"} << 0 << "" << 700
            << QStringList{} << DownloadFailure::None;
        QTest::newRow("handshake refused")
            << QStringList{"--handshake-err"} << 1 << failed << 0
            << QStringList{"WARNING: Connect return ERR", initFailed} << DownloadFailure::Refused;
        QTest::newRow("silent device")
            << QStringList{"--silent"} << 1 << failed << 0
            << QStringList{"WARNING: Connect failed", initFailed} << DownloadFailure::NoAnswer;
        QTest::newRow("replies split across polls")
            << QStringList{"--split"} << 1 << failed << 0
            << QStringList{"WARNING: Connect failed", initFailed} << DownloadFailure::NoAnswer;
        QTest::newRow("read command refused")
            << QStringList{"--refuse-getr"} << 1 << failed << 0
            << QStringList{"WARNING: readcmd failed", initFailed} << DownloadFailure::Refused;
        QTest::newRow("nothing after OK")
            << QStringList{"--no-dump"} << 2 << "设备无数据" << 0 << QStringList{} << DownloadFailure::NoData;
        QTest::newRow("only END") << QStringList{"--end-only"} << 2 << "设备无数据" << 0 << QStringList{}
                                  << DownloadFailure::NoData;
        QTest::newRow("truncated dump")
            << QStringList{"--truncate", "5000"} << 1 << failed << 0
            << QStringList{"ERROR: Incomplete data: no END in 5000 bytes"} << DownloadFailure::BrokeOff;
        QTest::newRow("corrupt value")
            << QStringList{"--corrupt", "--scheme", "fast"} << 1 << failed << 0
            << QStringList{"ERROR: Malformed value b'[0-9A-F]{7}G' for EMG"} << DownloadFailure::BrokeOff;
    }
    void download() {
        QFETCH(QStringList, options);
        QFETCH(int, code);
        QFETCH(QString, msg);
        QFETCH(int, samples);
        QFETCH(QStringList, log);
        QFETCH(DownloadFailure, failure);
        DeviceSimulator sim;
        const QString port = sim.start(options);
        QVERIFY2(!port.isEmpty(), qPrintable(sim.errors()));
        set_com_port(port);

        const Result r = ::download(listing());
        QCOMPARE(r.codes, QList<int>{code});
        QCOMPARE(r.record.msg, msg);
        QCOMPARE(r.record.failure, failure);
        QCOMPARE(r.record.EMGP.size(), samples);
        QCOMPARE(r.record.EMGF.size(), samples);
        // A read keeps the bytes the device sent, and they give the same record again.
        if (code == 0) {
            const std::optional<RawData> again = replayRecording(encodeRecording(r.record.gathered));
            QVERIFY(again);
            QVERIFY(*again == r.record);
            if (options.first() == "--dump") {
                QFile sent(options.at(1));
                QVERIFY(sent.open(QIODevice::ReadOnly));
                QCOMPARE(r.record.gathered, sent.readAll());
            }
        } else {
            QVERIFY(r.record.gathered.isEmpty());
        }
        const QStringList lines = logged();
        QCOMPARE(lines.size(), log.size());
        for (int i = 0; i < log.size(); ++i) {
            const QString pattern =
                QString(log[i]).replace(QStringLiteral("{port}"), QRegularExpression::escape(port));
            QVERIFY2(
                QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(lines[i]).hasMatch(),
                qPrintable(lines[i]));
        }
    }

    // The probe finds the device on a port other than the configured one.
    void probeFindsTheDevice() {
        DeviceSimulator sim;
        const QString port = sim.start({"--scheme", "fast"});
        QVERIFY(!port.isEmpty());
        set_com_port(QStringLiteral("/dev/no-such-port"));
        const Result r = ::download(listing({QStringLiteral("/dev/no-such-port-either"), port}));
        QCOMPARE(r.codes, QList<int>{0});
        QCOMPARE(r.record.EMGP.size(), 700);
        QCOMPARE(com_port(), port);
        QCOMPARE(logged(),
                 QStringList{"ERROR: Serial port /dev/no-such-port-either: No such file or directory "
                             "(DeviceNotFoundError)"});
    }

    // The cable is pulled mid-dump: the download fails with the port closed, and once the
    // device is back the next download works.
    void droppedLineThenAgain() {
        DeviceSimulator sim;
        const QString port = sim.start({"--drop-after", "3000"});
        QVERIFY(!port.isEmpty());
        set_com_port(port);
        const Result dropped = ::download(listing());
        QCOMPARE(dropped.codes, QList<int>{1});
        QCOMPARE(dropped.record.msg, QStringLiteral("下载数据失败"));
        QCOMPARE(dropped.record.failure, DownloadFailure::BrokeOff);
        const QStringList lines = logged();
        QVERIFY2(!lines.isEmpty() && lines.first().startsWith("ERROR: Serial port " + port + ": "),
                 qPrintable(lines.join('|')));

        const QString back = sim.nextPath();
        QVERIFY(!back.isEmpty());
        set_com_port(back);
        QVERIFY(log::open(m_logPath));
        const Result again = ::download(listing());
        QCOMPARE(again.codes, QList<int>{0});
        QCOMPARE(again.record.EMGP.size(), 1500);
    }

    // The operator can be told why no device was reached: the port is missing, held by another
    // program, or (for a user outside the group "dialout") not to be opened.
    void portNotReached_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<DownloadFailure>("failure");
        QTest::newRow("configured port missing") << "missing" << DownloadFailure::NoDevice;
        QTest::newRow("no port configured") << "empty" << DownloadFailure::NoDevice;
        QTest::newRow("held by another program") << "held" << DownloadFailure::PortBusy;
        QTest::newRow("no permission") << "mode 000" << DownloadFailure::NoPermission;
    }
    void portNotReached() {
        QFETCH(QString, how);
        QFETCH(DownloadFailure, failure);
        DeviceSimulator sim;
        const QString port = sim.start({"--scheme", "fast"});
        QVERIFY(!port.isEmpty());
        set_com_port(how == "missing" ? QStringLiteral("/dev/no-such-port")
                     : how == "empty" ? QString()
                                      : port);
        QSerialPort holder(port);
        if (how == "held") {
            QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        }
        if (how == "mode 000") {
            if (::geteuid() == 0) {
                QSKIP("root opens a terminal whatever its mode");
            }
            QVERIFY(QFile::setPermissions(port, {}));
        }
        const Result r = ::download(listing());
        QCOMPARE(r.codes, QList<int>{1});
        QCOMPARE(r.record.failure, failure);
    }

    // Progress from the real line: the dump comes in at the line's pace over several polls,
    // the byte counts grow to the whole dump, at most one report a poll.
    void progressFromTheLine() {
        DeviceSimulator sim;
        const QString port = sim.start({"--scheme", "standard"});
        QVERIFY(!port.isEmpty());
        set_com_port(port);
        const Result r = ::download(listing());
        QCOMPARE(r.codes, QList<int>{0});
        QList<DownloadProgress> receiving;
        for (const DownloadProgress& p : r.progress) {
            if (p.stage == DownloadProgress::Stage::Receiving && p.receivedBytes > 0) {
                receiving << p;
            }
        }
        QVERIFY2(receiving.size() >= 3, qPrintable(QString::number(receiving.size())));
        for (int i = 1; i < receiving.size(); ++i) {
            QVERIFY(receiving[i].receivedBytes > receiving[i - 1].receivedBytes);
            QVERIFY(receiving[i].elapsedMs >= receiving[i - 1].elapsedMs + 100);
        }
        QCOMPARE(r.progress.last().stage, DownloadProgress::Stage::Parsing);
        QCOMPARE(r.progress.last().receivedBytes, receiving.last().receivedBytes);
        // About 20 kB at 25.6 kB/s: the line's own time is close to what the bytes took.
        QVERIFY(receiving.last().wireMs > 500 && receiving.last().wireMs <= receiving.last().elapsedMs + 100);
    }

    // The event loop keeps turning while the worker waits on a silent device.
    void guiThreadNeverWaits() {
        DeviceSimulator sim;
        const QString port = sim.start({"--silent"});
        QVERIFY(!port.isEmpty());
        set_com_port(port);
        ComThread worker(listing());
        int ticksWhileRunning = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ticksWhileRunning += worker.isRunning() ? 1 : 0; });
        QSignalSpy result(&worker, &ComThread::_signal_new_package);
        timer.start(20);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 60000);
        QVERIFY2(ticksWhileRunning >= 10, qPrintable(QString::number(ticksWhileRunning)));
        QCOMPARE(result.count(), 1);
    }

    // Program end during a download: one result, and the worker ends long before its waits would.
    void interruption() {
        DeviceSimulator sim;
        const QString port = sim.start({"--silent"});
        QVERIFY(!port.isEmpty());
        set_com_port(port);
        ComThread worker(listing());
        QSignalSpy result(&worker, &ComThread::_signal_new_package);
        worker.start();
        QTest::qWait(300);
        worker.requestInterruption();
        QVERIFY(worker.wait(60000));
        QCoreApplication::processEvents();
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.first().first().toInt(), 1);
        QVERIFY(logged().contains(QStringLiteral("WARNING: Download interrupted")));
    }
};

QTEST_GUILESS_MAIN(DeviceEndToEndTest)
#include "test_device_e2e.moc"
