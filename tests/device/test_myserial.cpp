// The command protocol against scripted ports on a virtual clock: replies, waits, poll
// counts, console and log lines.

#include "config/config.h"
#include "device/myserial.h"
#include "fakeport.h"
#include "logcapture.h"

#include <QtTest>

#include <cstdio>

using namespace tavlin;
using namespace tavlin::test;

using Setup = std::function<void(FakeState&)>;
// The data tables below pass these types through QTest columns, which store each cell as a
// QVariant, so both need a metatype. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(tavlin::test::Chunk)

namespace {

// The scripted ports are keyed by the exact bytes written: a reply is given for LINK by the probe
// and the handshake, and for GETR by the read command.
const QByteArray kLink = "LINK\r\n";
const QByteArray kGetr = "GETR\r\n";

// The console lines a link writes, read back from a temporary file.
class Console {
public:
    // The temporary file has no name to clean up; closing it in the destructor also deletes it.
    Console() : m_file(std::tmpfile()) {}
    ~Console() { std::fclose(m_file); }
    // A copy would hold the same FILE and close it a second time.
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    std::FILE* file() const { return m_file; }
    // Flushing pushes out what the link has written so far, and rewinding puts the position at the
    // start for reading. The read runs to the end of the file, so later writes would go on from
    // there. Empty parts are dropped, which removes the one after the last newline but also hides
    // blank lines.
    QStringList lines() const {
        std::fflush(m_file);
        std::rewind(m_file);
        QByteArray all;
        char buf[4096];
        while (const std::size_t n = std::fread(buf, 1, sizeof buf, m_file)) {
            all.append(buf, static_cast<int>(n));
        }
        return QString::fromUtf8(all).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    std::FILE* m_file;
};

// Members are built in this order and destroyed in reverse: the backend needs the state, and the
// link needs the backend and the console's file. With the link last, it is gone before the file is
// closed.
struct Rig {
    std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
    FakeBackend backend{state};
    Console console;
    SerialLink link{backend, {}, console.file()};
};

// A reply that comes in one piece, ms being its arrival time on the virtual clock; replies in
// several pieces are written out as chunk lists.
QList<Chunk> at(qint64 ms, const QByteArray& bytes) {
    return {{ms, bytes}};
}

} // namespace

// QtTest pairs each slot with the _data slot of the same name and runs it once per row. Each run
// builds its own Rig, so the clock starts at 0 and no port state carries over; only the configured
// port name is shared between tests, and init resets that.
class SerialLinkTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and every row. The port name is global and a successful probe
    // overwrites it, so finding /dev/configured afterwards shows that the probe chose nothing.
    void init() { set_com_port(QStringLiteral("/dev/configured")); }

    void probe_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("console");
        QTest::addColumn<QStringList>("log");

        // With an empty list not even the closing "COM End" is printed.
        QTest::newRow("no ports: returns at once")
            << Setup([](FakeState&) {}) << "/dev/configured" << QStringList{} << QStringList{};
        // A port's name is printed when it is tried and "Open" once it is open. The name of the
        // port that answered is then printed again, which is why /dev/ttyB appears twice.
        // /dev/ttyC is not reached.
        QTest::newRow("device on the second port") << Setup([](FakeState& s) {
            s.add("/dev/ttyA");
            s.add("/dev/ttyB")->replies = {{kLink, at(20, "OK\r\n")}};
            s.add("/dev/ttyC");
        }) << "/dev/ttyB" << QStringList{"/dev/ttyA", "Open", "/dev/ttyB", "Open", "/dev/ttyB"}
                                                   << QStringList{"INFO: use /dev/ttyB"};
        // The probe wants the full four bytes OK, CR, LF; the two letters alone do not count.
        QTest::newRow("OK without CR LF is not taken") << Setup([](FakeState& s) {
            s.add("/dev/ttyA")->replies = {{kLink, at(20, "OK")}};
        }) << "/dev/configured" << QStringList{"/dev/ttyA", "Open", "COM End"}
                                                       << QStringList{};
        // The first four bytes here are OK, CR, CR, which differ from the expected reply in the
        // last one.
        QTest::newRow("other four bytes are not taken") << Setup([](FakeState& s) {
            s.add("/dev/ttyA")->replies = {{kLink, at(20, "OK\r\r\n")}};
        }) << "/dev/configured" << QStringList{"/dev/ttyA", "Open", "COM End"}
                                                        << QStringList{};
        // An answer after 20 ms is in time in the other rows, one after 150 ms is not.
        QTest::newRow("too slow for the probe") << Setup([](FakeState& s) {
            s.add("/dev/ttyA")->replies = {{kLink, at(150, "OK\r\n")}};
        }) << "/dev/configured" << QStringList{"/dev/ttyA", "Open", "COM End"}
                                                << QStringList{};
        // Opening fails with an error, so there is no "Open" line for /dev/ttyA. The error is
        // logged and the next port is still tried.
        QTest::newRow("busy port: one error, the probe goes on")
            << Setup([](FakeState& s) {
                   s.add("/dev/ttyA")->openError = "Permission denied";
                   s.add("/dev/ttyB")->replies = {{kLink, at(20, "OK\r\n")}};
               })
            << "/dev/ttyB" << QStringList{"/dev/ttyA", "/dev/ttyB", "Open", "/dev/ttyB"}
            << QStringList{"ERROR: Permission denied", "INFO: use /dev/ttyB"};
        // Here opening raises no error but the port reports itself closed: it is passed over with
        // no "Open" line and nothing in the log.
        QTest::newRow("port that does not open")
            << Setup([](FakeState& s) { s.add("/dev/ttyA")->opensClosed = true; }) << "/dev/configured"
            << QStringList{"/dev/ttyA", "COM End"} << QStringList{};
        // Undecodable bytes are logged and count as no answer; the error does not leave the probe.
        QTest::newRow("reply not UTF-8")
            << Setup([](FakeState& s) {
                   s.add("/dev/ttyA")->replies = {{kLink, at(20, "\xff\xfe\r\n")}};
               })
            << "/dev/configured" << QStringList{"/dev/ttyA", "Open", "COM End"}
            << QStringList{"ERROR: Reply is not valid UTF-8: b'\\xff\\xfe\\r\\n'"};
    }
    void probe() {
        QFETCH(Setup, setup);
        QFETCH(QString, port);
        QFETCH(QStringList, console);
        QFETCH(QStringList, log);
        Rig rig;
        setup(*rig.state);
        const LogCapture capture(log::Level::Info);
        rig.link.FindComPorts();
        QCOMPARE(com_port(), port);
        QCOMPARE(rig.console.lines(), console);
        QCOMPARE(capture.lines(), log);
        for (const auto& line : rig.state->lines) {
            QVERIFY2(!line->isOpen, qPrintable(line->name)); // the probe leaves nothing open
            // A port that was not reached or did not open has nothing written to it; one that was
            // asked gets LINK exactly once, with no repeats.
            QVERIFY(line->written.isEmpty() || line->written == QByteArrayList{kLink});
        }
        QVERIFY(!rig.link.isOpen());
    }

    // Both ports would answer, so the zero open count on the second proves that the probe stopped
    // and did not merely prefer the first.
    void probeStopsAtTheFirstAnswer() {
        Rig rig;
        rig.state->add("/dev/ttyA")->replies = {{kLink, at(20, "OK\r\n")}};
        const auto second = rig.state->add("/dev/ttyB");
        second->replies = {{kLink, at(20, "OK\r\n")}};
        rig.link.FindComPorts();
        QCOMPARE(com_port(), QStringLiteral("/dev/ttyA"));
        QCOMPARE(second->opens, 0);
    }

    // A single port that fails is logged and skipped, but without a list there is nothing to
    // probe, so this error is thrown to the caller.
    void probeListingFailureGoesToTheCaller() {
        Rig rig;
        rig.state->listError = "cannot enumerate";
        QVERIFY_EXCEPTION_THROWN(rig.link.FindComPorts(), PortError);
    }

    void open_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("log");
        const Setup one = [](FakeState& s) { s.add("/dev/ttyA"); };
        QTest::newRow("opens") << one << "/dev/ttyA" << true
                               << QStringList{"INFO: Open /dev/ttyA successful"};
        QTest::newRow("missing") << one << "/dev/ttyZ" << false
                                 << QStringList{"ERROR: No such file or directory"};
        QTest::newRow("empty name") << one << "" << false << QStringList{"ERROR: No such file or directory"};
        QTest::newRow("reports itself closed")
            << Setup([](FakeState& s) { s.add("/dev/ttyA")->opensClosed = true; }) << "/dev/ttyA" << false
            << QStringList{"WARNING: Open /dev/ttyA failed!"};
        // The discard comes after the port has been opened, so at the moment of failure the link
        // already holds it and must let it go.
        QTest::newRow("fails after opening: released again")
            << Setup([](FakeState& s) { s.add("/dev/ttyA")->failDiscard = true; }) << "/dev/ttyA" << false
            << QStringList{"ERROR: Input/output error"};
    }
    void open() {
        QFETCH(Setup, setup);
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(QStringList, log);
        Rig rig;
        setup(*rig.state);
        const LogCapture capture(log::Level::Info);
        QCOMPARE(rig.link.OpenDevice(name), ok);
        QCOMPARE(rig.link.isOpen(), ok);
        QCOMPARE(capture.lines(), log);
        // Speed and time-out are checked only for a successful open, as a failed one need not have
        // got as far as using them.
        if (ok) {
            QCOMPARE(rig.backend.m_lastSpeed, 256000);
            QCOMPARE(rig.backend.m_lastTimeout, 10);
        }
        if (!rig.state->lines.isEmpty()) {
            QCOMPARE(rig.state->lines.first()->isOpen, ok); // a failed open never leaves it locked
        }
    }

    // The handshake polls every 100 ms, at most 30 times, so elapsed is a multiple of 100 and 3000
    // means it ran to the end. A reply at 5 ms is seen by the first poll, at 100. A dropAt of -1
    // means the line stays up.
    void handshake_data() {
        QTest::addColumn<QList<Chunk>>("reply");
        QTest::addColumn<qint64>("dropAt");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("OK") << at(5, "OK\r\n") << qint64(-1) << true << qint64(100)
                            << QStringList{"INFO: Connect successful"};
        // ERR is an answer, so the wait ends at 100 ms rather than 3000, with its own warning
        // instead of "Connect failed".
        QTest::newRow("ERR ends at the first poll") << at(5, "ERR\r\n") << qint64(-1) << false << qint64(100)
                                                    << QStringList{"WARNING: Connect return ERR"};
        // Bytes arriving at 2950 ms are picked up by the thirtieth poll, at 3000.
        QTest::newRow("OK in the last poll") << at(2950, "OK\r\n") << qint64(-1) << true << qint64(3000)
                                             << QStringList{"INFO: Connect successful"};
        // The poll at 100 takes "xx" and drops it; the one at 300 sees a clean OK. Unknown bytes
        // do not end the wait.
        QTest::newRow("noise, then OK") << QList<Chunk>{{50, "xx"}, {250, "OK\r\n"}} << qint64(-1) << true
                                        << qint64(300) << QStringList{"INFO: Connect successful"};
        QTest::newRow("silent") << QList<Chunk>{} << qint64(-1) << false << qint64(3000)
                                << QStringList{"WARNING: Connect failed"};
        // Each poll is judged by itself: the one at 100 sees "OK", the one at 200 sees CR LF, and
        // neither is a whole reply. Joining the pieces would make this row succeed.
        QTest::newRow("split over two polls")
            << QList<Chunk>{{50, "OK"}, {150, "\r\n"}} << qint64(-1) << false << qint64(3000)
            << QStringList{"WARNING: Connect failed"};
        // The match is exact, not by prefix, so a correct reply with extra bytes behind it fails.
        QTest::newRow("OK with more bytes") << at(50, "OK\r\nOK") << qint64(-1) << false << qint64(3000)
                                            << QStringList{"WARNING: Connect failed"};
        // Unlike plain noise, bytes that cannot be decoded end the wait at the poll that read
        // them, with both the cause and the failure logged.
        QTest::newRow("not UTF-8 ends at once")
            << at(50, "O\xc3") << qint64(-1) << false << qint64(100)
            << QStringList{"ERROR: Reply is not valid UTF-8: b'O\\xc3'", "WARNING: Connect failed"};
        // The line goes at 450 ms and the poll at 500 meets the error, which is logged and turned
        // into a false result.
        QTest::newRow("line dropped") << QList<Chunk>{} << qint64(450) << false << qint64(500)
                                      << QStringList{"ERROR: Input/output error", "WARNING: Connect failed"};
    }
    void handshake() {
        QFETCH(QList<Chunk>, reply);
        QFETCH(qint64, dropAt);
        QFETCH(bool, ok);
        QFETCH(qint64, elapsed);
        QFETCH(QStringList, log);
        Rig rig;
        const auto line = rig.state->add("/dev/ttyA");
        line->replies = {{kLink, reply}};
        QVERIFY(rig.link.OpenDevice("/dev/ttyA"));
        // Set after opening, so that the drop concerns the handshake alone.
        line->dropAtMs = dropAt;
        const LogCapture capture(log::Level::Info);
        QCOMPARE(rig.link.ConnectDevice(), ok);
        // Opening takes no virtual time, so the clock reading is the length of the handshake.
        QCOMPARE(rig.state->nowMs, elapsed);
        QCOMPARE(capture.lines(), log);
        // LINK is sent once at the start and not repeated for each poll.
        QCOMPARE(line->written, QByteArrayList{kLink});
    }

    // The polls at 100, 200 and 300 ms each log their raw bytes. "O" and "K\r\n" would make a
    // reply together, yet the wait goes on until a whole OK arrives in one poll.
    void handshakeLogsEveryPollAtDebug() {
        Rig rig;
        rig.state->add("/dev/ttyA")->replies = {{kLink, {{50, "O"}, {150, "K\r\n"}, {250, "OK\r\n"}}}};
        QVERIFY(rig.link.OpenDevice("/dev/ttyA"));
        const LogCapture capture(log::Level::Debug);
        QVERIFY(rig.link.ConnectDevice());
        // The list stands in parentheses because the macro would otherwise split it at the commas.
        QCOMPARE(capture.lines(),
                 (QStringList{"DEBUG: connect recv b'O'", "DEBUG: connect recv b'K\\r\\n'",
                              "DEBUG: connect recv b'OK\\r\\n'", "INFO: Connect successful"}));
    }

    // The read command looks for its reply once instead of polling: a 100 ms pause, then a read
    // with the 10 ms time-out. A reply at 105 ms therefore still counts, while one at 115 comes
    // after the limit of 110.
    void readCommand_data() {
        QTest::addColumn<QList<Chunk>>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("OK") << at(5, "OK\r\n") << true
                            << QStringList{"DEBUG: readcmd recv b'OK\\r\\n'", "INFO: readcmd successful"};
        QTest::newRow("OK within the read time-out")
            << at(105, "OK\r\n") << true
            << QStringList{"DEBUG: readcmd recv b'OK\\r\\n'", "INFO: readcmd successful"};
        QTest::newRow("OK too late") << at(115, "OK\r\n") << false
                                     << QStringList{"DEBUG: readcmd recv b''", "WARNING: readcmd failed"};
        // The read takes four bytes, so the five of ERR CR LF lose their LF. There is no special
        // message for ERR here, unlike in the handshake.
        QTest::newRow("ERR gives four bytes")
            << at(5, "ERR\r\n") << false
            << QStringList{"DEBUG: readcmd recv b'ERR\\r'", "WARNING: readcmd failed"};
        // The first three bytes form a whole character and the fourth starts another, so a cut
        // after four bytes leaves invalid UTF-8.
        QTest::newRow("not UTF-8") << at(5, "\xe8\xae\xbe\xe5") << false
                                   << QStringList{"DEBUG: readcmd recv b'\\xe8\\xae\\xbe\\xe5'",
                                                  "ERROR: Reply is not valid UTF-8: b'\\xe8\\xae\\xbe\\xe5'",
                                                  "WARNING: readcmd failed"};
    }
    void readCommand() {
        QFETCH(QList<Chunk>, reply);
        QFETCH(bool, ok);
        QFETCH(QStringList, log);
        Rig rig;
        rig.state->add("/dev/ttyA")->replies = {{kGetr, reply}};
        QVERIFY(rig.link.OpenDevice("/dev/ttyA"));
        const LogCapture capture(log::Level::Debug);
        QCOMPARE(rig.link.ReadDataCommand(), ok);
        QCOMPARE(capture.lines(), log);
    }

    // Gathering polls every 100 ms, at most 60 times, and joins what it reads until END turns up
    // in it. Chunk times count from the command, whose own reply takes the first 100 ms, so a
    // chunk at 150 is read 100 ms into the gathering.
    void gather_data() {
        QTest::addColumn<QList<Chunk>>("dump");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("sawEnd");
        QTest::addColumn<qint64>("elapsed"); // since the read command's reply was read
        // The read command takes just its four bytes, so the dump that came in the same chunk is
        // still there to be gathered.
        QTest::newRow("dump right behind OK")
            << at(5, "OK\r\nPA2F00\r\nEND\r\n") << QByteArray("PA2F00\r\nEND\r\n") << true << qint64(100);
        // "EN" is read at 200 and the rest at 300, 200 ms after the start. The marker is sought in
        // the joined bytes, not in each poll as the handshake does.
        QTest::newRow("END split over two polls") << QList<Chunk>{{5, "OK\r\n"}, {150, "EN"}, {250, "D\r\n"}}
                                                  << QByteArray("END\r\n") << true << qint64(200);
        // END counts without a line end behind it, so a CR LF arriving later would not be part of
        // the result.
        QTest::newRow("bytes right after END")
            << QList<Chunk>{{5, "OK\r\n"}, {150, "END"}} << QByteArray("END") << true << qint64(100);
        // The marker may stand anywhere, even inside a longer word; it need not be a line of its
        // own.
        QTest::newRow("SENDEND also ends it") << QList<Chunk>{{5, "OK\r\n"}, {150, "SENDEND\r\n"}}
                                              << QByteArray("SENDEND\r\n") << true << qint64(100);
        // Silence is no error: all 60 polls pass, 6000 ms, and the result is empty with sawEnd
        // false.
        QTest::newRow("nothing after OK") << at(5, "OK\r\n") << QByteArray() << false << qint64(6000);
        // The late chunk does not restart the count, so the total stays at 60 polls. The caller
        // gets the partial bytes and can tell from sawEnd that they are incomplete.
        QTest::newRow("cut off: 60 polls, what came")
            << QList<Chunk>{{5, "OK\r\n"}, {150, "PA2F"}, {3000, "00\r\n"}} << QByteArray("PA2F00\r\n")
            << false << qint64(6000);
    }
    void gather() {
        QFETCH(QList<Chunk>, dump);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, sawEnd);
        QFETCH(qint64, elapsed);
        Rig rig;
        rig.state->add("/dev/ttyA")->replies = {{kGetr, dump}};
        QVERIFY(rig.link.OpenDevice("/dev/ttyA"));
        QVERIFY(rig.link.ReadDataCommand());
        const qint64 start = rig.state->nowMs;
        const Gathered got = rig.link.ReadDataAll();
        QCOMPARE(got.bytes, bytes);
        QCOMPARE(got.sawEnd, sawEnd);
        QCOMPARE(rig.state->nowMs - start, elapsed);
    }

    // Gathering throws on a lost line, where the handshake logs the error and returns false. The
    // drop is 250 ms after the start, so polls at 100 and 200 pass and the one at 300 fails; the
    // data already read is not returned.
    void gatherPassesLineErrorsOn() {
        Rig rig;
        const auto line = rig.state->add("/dev/ttyA");
        line->replies = {{kGetr, {{5, "OK\r\n"}, {150, "PA2F00\r\n"}}}};
        QVERIFY(rig.link.OpenDevice("/dev/ttyA"));
        QVERIFY(rig.link.ReadDataCommand());
        line->dropAtMs = rig.state->nowMs + 250;
        QVERIFY_EXCEPTION_THROWN(rig.link.ReadDataAll(), PortError);
    }

    // The link asks the given function whether to stop. The pause hook sets the flag once the
    // clock reaches 700 ms, and the wait must end right there by exception instead of running on
    // to 3000.
    void interruptionEndsAWait() {
        Rig rig;
        rig.state->add("/dev/ttyA");
        bool stop = false;
        SerialLink link(
            rig.backend, [&stop] { return stop; }, nullptr);
        QVERIFY(link.OpenDevice("/dev/ttyA"));
        rig.state->onPause = [&stop](qint64 now) { stop = now >= 700; };
        QVERIFY_EXCEPTION_THROWN(link.ConnectDevice(), DownloadInterrupted);
        QCOMPARE(rig.state->nowMs, qint64(700));
    }

    // An unplugged device fails the discard; the port is still closed and can be opened again.
    void closeAlwaysReleases() {
        Rig rig;
        const auto line = rig.state->add("/dev/ttyA");
        QVERIFY(rig.link.OpenDevice("/dev/ttyA"));
        // Set only now, since opening discards too and would have failed.
        line->failDiscard = true;
        const LogCapture capture(log::Level::Info);
        rig.link.CloseDevice();
        QCOMPARE(capture.lines(), (QStringList{"ERROR: Input/output error", "INFO: Close device"}));
        QVERIFY(!rig.link.isOpen());
        QVERIFY(!line->isOpen);
        QCOMPARE(line->closes, 1);
        // Cleared so that the second open tests whether the port was released and does not fail on
        // its own discard.
        line->failDiscard = false;
        QVERIFY(rig.link.OpenDevice("/dev/ttyA"));
    }
};

// The tests need an event loop application but no GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file, and it must follow that definition.
QTEST_GUILESS_MAIN(SerialLinkTest)
#include "test_myserial.moc"
