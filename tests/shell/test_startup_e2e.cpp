// The real program started in temporary working directories: the files it makes, failed starts
// (catalogs, config.ini, font), the single-instance lock with a stale lock file and with a
// second running copy.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

// Built from a directory fixed at compile time. The same directory supplies the data files and
// catalogs that the tests copy.
const QString kProgram = QStringLiteral(TAVLIN_APP_DIR "/tavlin");
const QStringList kDataFiles{QStringLiteral("config.ini"), QStringLiteral("simsun.ttc"),
                             QStringLiteral("start.png"), QStringLiteral("description.png"),
                             QStringLiteral("main.ico")};
// Matches the head of an entry such as "2024-01-31 09:15:02,123 - shell.main[line:12] - ERROR: "
// and captures the level. In multiline mode ^ fits at each line start, so counting matches counts
// entries, while trace lines below an entry do not match.
const QRegularExpression
    kEntryStart(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} - "
                               "[A-Za-z0-9_.]+\\[line:\\d+\\] - (DEBUG|INFO|WARNING|ERROR|"
                               "CRITICAL): "),
                QRegularExpression::MultilineOption);

// The defaults describe a failure, so a run that had to be given up never looks like a successful
// one.
struct Finished {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// A short write counts as failure too, since the number of bytes written is compared with the
// number asked for.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A missing or unreadable file gives the same empty array as an empty file. Where that difference
// matters, the caller has to check for the file first, as normalStart does with the log.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The log without what Qt's offscreen platform, which only tests use, says about itself.
QByteArray withoutTestPlatformNotes(const QByteArray& log) {
    // Empty pieces are dropped, among them the one split() gives after a final newline. A log
    // holding nothing but platform notes thus comes back as an empty array and can be compared
    // with QByteArray().
    QByteArray kept;
    for (const QByteArray& line : log.split('\n')) {
        if (!line.isEmpty() && !line.contains("This plugin does not support")) {
            kept += line + '\n';
        }
    }
    return kept;
}

// Starts from the environment of the test run and sets what the program needs. The entries in
// extra go in last, so a test can override anything set here.
QProcessEnvironment programEnvironment(bool probe, const QMap<QString, QString>& extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // As a desktop session has it; Qt warns (into the log) without one.
    static const QTemporaryDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Logs in through the real dialog with the initial password of the installed config.ini.
    env.insert(QStringLiteral("TAVLIN_TEST_LOGIN"), QStringLiteral("admin\ttavlin2026"));
    // Removed first, so a value inherited from the caller's shell cannot turn a probe = false
    // start into a probing one.
    env.remove(QStringLiteral("TAVLIN_STARTUP_PROBE"));
    if (probe) {
        env.insert(QStringLiteral("TAVLIN_STARTUP_PROBE"), QStringLiteral("1"));
    }
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        env.insert(it.key(), it.value());
    }
    return env;
}

// Returns right after launching; the caller waits for the end or kills the process. The working
// directory matters because the program looks for its data files and makes its log, lock and
// database relative to it.
void startProgram(QProcess& process, const QString& workDir, bool probe, const QString& program = kProgram,
                  const QMap<QString, QString>& extra = {}) {
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(programEnvironment(probe, extra));
    process.start(program, QStringList());
}

// Waits up to two minutes. A program that hangs is killed and reaped, and the untouched defaults
// are returned, so exitCode is -1 and the caller's checks on status and exit code fail. Its output
// is not returned in that case.
Finished waitFor(QProcess& process) {
    Finished done;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return done;
    }
    done.exitCode = process.exitCode();
    done.status = process.exitStatus();
    done.out = QString::fromUtf8(process.readAllStandardOutput());
    done.err = QString::fromUtf8(process.readAllStandardError());
    return done;
}

// For starts that should end by themselves: the probe is on, and the tests recognise a successful
// one by "login step reached" on standard output and status 0.
Finished runProgram(const QString& workDir, const QString& program = kProgram) {
    QProcess process;
    startProgram(process, workDir, true, program);
    return waitFor(process);
}

// Today's log file; a start around midnight may have used the day before.
QString logFileOf(const QString& workDir) {
    // Today's name is tried first, so yesterday's file counts just when today has none. With
    // neither there, the result is an empty string, which readFile turns into empty content.
    for (const QDate& day : {QDate::currentDate(), QDate::currentDate().addDays(-1)}) {
        const QString path =
            workDir + QStringLiteral("/log/") + day.toString(QStringLiteral("yyyyMMdd")) + ".txt";
        if (QFile::exists(path)) {
            return path;
        }
    }
    return {};
}

// Looks up to 600 times with 50 ms between, about 30 seconds in all. qWait keeps events running
// meanwhile, and the last look decides the result, so a file appearing during the final pause
// still counts.
bool waitForFile(const QString& path) {
    for (int i = 0; i < 600 && !QFile::exists(path); ++i) {
        QTest::qWait(50);
    }
    return QFile::exists(path);
}

// A program directory of our own: the binary and, unless told otherwise, the catalogs.
bool copyProgram(const QString& dir, bool withCatalogs) {
    if (!QFile::copy(kProgram, dir + QStringLiteral("/tavlin"))) {
        return false;
    }
    // The mode of the original is set explicitly, since the copy has to be executable to be
    // started.
    QFile::setPermissions(dir + QStringLiteral("/tavlin"), QFile::permissions(kProgram));
    if (!withCatalogs) {
        return true;
    }
    for (const char* lang : {"en_US", "zh_CN"}) {
        // The path below the program directory is the same at source and target, so the copied
        // binary finds the catalogs where it looks for them.
        const QString sub = QStringLiteral("%1/LC_MESSAGES").arg(QLatin1String(lang));
        if (!QDir(dir).mkpath(sub) ||
            !QFile::copy(QStringLiteral(TAVLIN_APP_DIR "/") + sub + QStringLiteral("/tavlin.mo"),
                         dir + QLatin1Char('/') + sub + QStringLiteral("/tavlin.mo"))) {
            return false;
        }
    }
    return true;
}

// Processes from /proc: parent and process group of each, read from its stat line.
struct ProcessInfo {
    qint64 pid = 0;
    qint64 parent = 0;
    qint64 group = 0;
    QString command;
};

// Takes one snapshot of the running processes. A name in /proc that is no number gives an empty
// stat and is skipped, and so is a process that ended between the listing and the read.
QList<ProcessInfo> processes() {
    QList<ProcessInfo> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        const QByteArray stat = number ? readFile(QStringLiteral("/proc/%1/stat").arg(pid)) : QByteArray();
        // The last closing bracket ends the name even if the name holds brackets itself. For "4711
        // (my app) S 4000 4711 ..." the text from close + 2 splits into "S", "4000" and "4711":
        // state, parent and group.
        const int close = stat.lastIndexOf(')');
        if (close < 0) {
            continue;
        }
        // "pid (comm) state ppid pgrp ...": the name may hold blanks.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // Zombies have ended and merely wait to be reaped. Counting them would keep membersOf
        // above zero after the office is gone.
        if (fields.size() > 2 && fields[0] != "Z") {
            found.append({pid, fields[1].toLongLong(), fields[2].toLongLong(),
                          QString::fromUtf8(stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1))});
        }
    }
    return found;
}

// The process group of the office service the program `pid` started; 0 while there is none.
qint64 officeGroupOf(qint64 pid) {
    // Three signs together pick the service: it is a direct child of the program, it leads its own
    // process group (group equals pid), and its command starts with "python", which also covers
    // names with a version behind it.
    for (const ProcessInfo& p : processes()) {
        if (p.parent == pid && p.group == p.pid && p.command.startsWith(QLatin1String("python"))) {
            return p.group;
        }
    }
    return 0;
}

// The office itself (soffice.bin): its launchers ("soffice", a script, then oosplash) come and go
// while it starts, so seeing one of them is no sign that the office is up.
bool officeRunsIn(qint64 group) {
    const QList<ProcessInfo> all = processes();
    return std::any_of(all.begin(), all.end(), [group](const ProcessInfo& p) {
        return p.group == group && p.command == QLatin1String("soffice.bin");
    });
}

// Counts by group and not by parent. When the program dies its children get a new parent but keep
// their group, so leftovers are still found.
int membersOf(qint64 group) {
    const QList<ProcessInfo> all = processes();
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [group](const ProcessInfo& p) { return p.group == group; }));
}

} // namespace

// Each test makes its own temporary directory, starts the real binary in it and judges from
// outside: exit status, standard output and error, and the files left behind. The starts differ
// mainly in the probe setting, which lets a run end by itself, and in extra environment variables.
// The helpers above hold no results between tests.
class TestStartupE2e : public QObject {
    Q_OBJECT

private:
    // A working directory with the program's data files.
    static std::optional<QString> prepare(QTemporaryDir& dir) {
        if (!dir.isValid()) {
            return std::nullopt;
        }
        for (const QString& name : kDataFiles) {
            if (!QFile::copy(QStringLiteral(TAVLIN_APP_DIR "/") + name, dir.filePath(name))) {
                return std::nullopt;
            }
        }
        return dir.path();
    }

private slots:
    // Runs the program twice in one directory: the first start shows which files it makes, the
    // second that an existing log is kept.
    void normalStart() {
        QTemporaryDir dir;
        const auto work = prepare(dir);
        QVERIFY(work);
        const Finished run = runProgram(*work);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(QLatin1String("login step reached")), qPrintable(run.out));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("log"))).isDir());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("reports"))).isDir());
        // Checked before the log is read, as a missing file would also read as empty and pass the
        // comparison below.
        QVERIFY(!logFileOf(*work).isEmpty());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("info.sqlite"))));
        // The lock file exists while a copy runs, so a clean end has to remove it.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("tavlin.lock"))));
        // Nothing below WARNING reaches the log, and a normal start has nothing to warn about.
        QCOMPARE(withoutTestPlatformNotes(readFile(logFileOf(*work))), QByteArray());

        // A second start appends to the day's file.
        QVERIFY(writeFile(logFileOf(*work), "earlier entry\n"));
        QCOMPARE(runProgram(*work).exitCode, 0);
        QVERIFY(readFile(logFileOf(*work)).startsWith("earlier entry\n"));
    }

    // config.ini naming the throw-away server of scripts/pg-cluster: the program starts on it
    // and makes no info.sqlite.
    void serverStart() {
        const QString service = qEnvironmentVariable("TAVLIN_PG_SERVICE");
        if (service.isEmpty()) {
            QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first");
        }
        QTemporaryDir dir;
        const auto work = prepare(dir);
        QVERIFY(work);
        const QByteArray config = readFile(dir.filePath(QStringLiteral("config.ini")));
        // The section is added to the end of the copied file, so the other settings stay as
        // shipped.
        QVERIFY(
            writeFile(dir.filePath(QStringLiteral("config.ini")),
                      config + "\n[Database]\nDriver = postgresql\nService = " + service.toUtf8() + "\n"));
        const Finished run = runProgram(*work);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(QLatin1String("login step reached")), qPrintable(run.out));
        // No local database file may appear when the data lives on the server.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("info.sqlite"))));
        QCOMPARE(withoutTestPlatformNotes(readFile(logFileOf(*work))), QByteArray());
    }

    // A server that cannot be reached: a notice names it and the cause, the start ends with
    // status 1 and one ERROR entry, and no window nor info.sqlite is made.
    void unreachableServerStart() {
        QTemporaryDir dir;
        const auto work = prepare(dir);
        QVERIFY(work);
        // This path is never created. PostgreSQL's client library takes a host that begins with a
        // slash as the directory of a Unix socket, so the connection fails on this machine without
        // any network.
        const QString socketDir = dir.filePath(QStringLiteral("no-server"));
        const QByteArray config = readFile(dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("config.ini")),
                          config + "\n[Database]\nDriver = postgresql\nHost = " + socketDir.toUtf8() +
                              "\nDatabase = tavlin\nUser = tavlin\nConnectTimeout = 2\n"));
        QProcess process;
        // The notice would otherwise wait for somebody to close it and waitFor would run into its
        // two minutes; the variable has it closed after 200 ms.
        startProgram(process, *work, true, kProgram,
                     {{QStringLiteral("TAVLIN_TEST_AUTOCLOSE_NOTICE_MS"), "200"}});
        const Finished run = waitFor(process);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        // The text runs over a line break: first the notice, then the cause with the socket
        // directory in it. A user can thus see which configured server was meant.
        QVERIFY2(run.out.contains(QLatin1String("notice: The database server cannot be reached; the program "
                                                "cannot start.\nCannot reach the database server ") +
                                  socketDir),
                 qPrintable(run.out));
        QVERIFY2(!run.out.contains(QLatin1String("login step reached")), qPrintable(run.out));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("info.sqlite"))));
        const QString logText = QString::fromUtf8(readFile(logFileOf(*work)));
        // Exactly one entry: the failure must not be logged again on its way up to the place that
        // ends the program.
        QCOMPARE(logText.count(QLatin1String("ERROR: ")), 1);
        QVERIFY2(logText.contains(QLatin1String("Cannot reach the database server")), qPrintable(logText));
    }

    // A database a newer program has changed: the notice names the program version that wrote
    // it, the start ends with one ERROR entry, and the file is left exactly as it was.
    void newerDatabaseStart() {
        QTemporaryDir dir;
        const auto work = prepare(dir);
        QVERIFY(work);
        const QString db = dir.filePath(QStringLiteral("info.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(TAVLIN_TEST_DATA "/store/schema/trash_release.sqlite"), db));
        // QFile::copy takes over the permissions of the source, which may be read-only, and the
        // lines below have to write to the copy.
        QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner));
        {
            // The connection lives in its own block, because QSqlDatabase::removeDatabase needs
            // every handle and query on that name to be gone first; otherwise Qt warns that the
            // connection is still in use.
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
            side.setDatabaseName(db);
            QVERIFY(side.open());
            QSqlQuery query(side);
            QVERIFY(
                query.exec(QStringLiteral("CREATE TABLE schema_version(version INTEGER PRIMARY KEY, applied "
                                          "TEXT NOT NULL, program TEXT NOT NULL)")));
            // 99 stands for a layout from the future, and the program text 9.1 is what the notice
            // has to repeat.
            QVERIFY(query.exec(
                QStringLiteral("INSERT INTO schema_version VALUES (99, '2027/01/05 08:00:00', '9.1')")));
            side.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
        // Taken after the side connection has closed, so the bytes include its changes. The
        // comparison after the run covers the whole file and so catches a migration as well as a
        // single touched page.
        const QByteArray before = readFile(db);
        QProcess process;
        startProgram(process, *work, true, kProgram,
                     {{QStringLiteral("TAVLIN_TEST_AUTOCLOSE_NOTICE_MS"), "200"}});
        const Finished run = waitFor(process);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.out.contains(QLatin1String("notice: The database's layout is version 99 (written by program "
                                           "version 9.1)")),
            qPrintable(run.out));
        QVERIFY2(!run.out.contains(QLatin1String("login step reached")), qPrintable(run.out));
        QCOMPARE(readFile(db), before);
        const QString logText = QString::fromUtf8(readFile(logFileOf(*work)));
        QCOMPARE(logText.count(QLatin1String("ERROR: ")), 1);
        QVERIFY2(logText.contains(QLatin1String("is newer than this program's")), qPrintable(logText));
    }

    // Failed starts: each ends with a non-zero status and shows no window.
    // Catalog failures stop before anything is made; later ones leave one ERROR entry with
    // its trace in the day's log (and, being before the database, no info.sqlite).
    void failedStart_data() {
        // The change column is a small command language: a keyword picks one way of breaking the
        // directory, and "config:" is followed by the full text of a new config.ini. A new keyword
        // needs its own branch in failedStart, or the start would run undamaged.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("beforeLog");  // stops before ./log exists
        QTest::addColumn<QString>("message"); // in stderr and, after the catalogs, in the log
        QTest::addColumn<bool>("noDatabase");
        QTest::newRow("no catalog") << "no-catalog" << true << "catalog" << true;
        QTest::newRow("truncated catalog") << "truncated-mo" << true << "catalog" << true;
        QTest::newRow("garbage catalog") << "garbage-mo" << true << "catalog" << true;
        QTest::newRow("config.ini missing") << "no-config" << false << "config.ini" << true;
        QTest::newRow("section in lower case") << "config:[system]\nCOM = \ninfo = x\n"
                                               << false << "System" << true;
        QTest::newRow("key info missing") << "config:[System]\nCOM = /dev/null\n" << false << "info" << true;
        // COM and com count as the same key, so names that differ just in case are a repetition.
        // Section names are stricter: the row above expects [system] not to be taken for [System].
        QTest::newRow("key repeated") << "config:[System]\nCOM = a\ncom = b\ninfo = x\n"
                                      << false << "config.ini" << true;
        QTest::newRow("password in the database section")
            << "config:[System]\nCOM = a\ninfo = x\n[Database]\nDriver = postgresql\nService = s\nPassword = "
               "p\n"
            << false << "no password belongs in config.ini" << true;
        QTest::newRow("unknown database driver")
            << "config:[System]\nCOM = a\ninfo = x\n[Database]\nDriver = mysql\n"
            << false << "'mysql' is neither sqlite nor postgresql" << true;
        QTest::newRow("simsun.ttc missing") << "no-font" << false << "simsun.ttc" << true;
        QTest::newRow("simsun.ttc not a font") << "bad-font" << false << "simsun.ttc" << true;
    }

    void failedStart() {
        QFETCH(QString, change);
        QFETCH(bool, beforeLog);
        QFETCH(QString, message);
        QFETCH(bool, noDatabase);
        QTemporaryDir dir;
        QTemporaryDir programDir;
        const auto work = prepare(dir);
        QVERIFY(work && programDir.isValid());
        QString program = kProgram;
        // Points the start at a private copy of the binary, so damaging its catalogs leaves the
        // installed ones alone. Just the catalog rows need it; the others run kProgram.
        const auto ownProgram = [&](bool withCatalogs) {
            program = programDir.filePath(QStringLiteral("tavlin"));
            return copyProgram(programDir.path(), withCatalogs);
        };
        if (change == QLatin1String("no-catalog")) {
            QVERIFY(ownProgram(false));
        } else if (change == QLatin1String("truncated-mo")) {
            QVERIFY(ownProgram(true));
            const QString mo = programDir.filePath(QStringLiteral("en_US/LC_MESSAGES/tavlin.mo"));
            // The content is read in full before writeFile truncates the file. 40 bytes keep the
            // 28-byte header of an MO file, so the damage shows when the string tables are read,
            // not at the magic number.
            QVERIFY(writeFile(mo, readFile(mo).left(40)));
        } else if (change == QLatin1String("garbage-mo")) {
            QVERIFY(ownProgram(true));
            // Here the other language is damaged while en_US stays whole: one bad catalog is
            // enough to stop the start.
            QVERIFY(writeFile(programDir.filePath(QStringLiteral("zh_CN/LC_MESSAGES/tavlin.mo")),
                              QByteArray(64, '\xde')));
        } else if (change == QLatin1String("no-config")) {
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("config.ini"))));
        } else if (change.startsWith(QLatin1String("config:"))) {
            // The prefix "config:" is 7 characters long; the rest replaces the whole file, so a
            // row has to bring every key it wants present.
            QVERIFY(writeFile(dir.filePath(QStringLiteral("config.ini")), change.mid(7).toUtf8()));
        } else if (change == QLatin1String("no-font")) {
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("simsun.ttc"))));
        } else if (change == QLatin1String("bad-font")) {
            QVERIFY(writeFile(dir.filePath(QStringLiteral("simsun.ttc")), QByteArray(4096, 'x')));
        }

        const Finished run = runProgram(*work, program);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode != 0, qPrintable(run.out));
        QVERIFY2(!run.out.contains(QLatin1String("login step reached")), qPrintable(run.out));
        // Standard error is checked for every row, because a start that fails on its catalogs has
        // no log file to tell the reason.
        QVERIFY2(run.err.contains(message, Qt::CaseInsensitive), qPrintable(run.err));
        QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("info.sqlite"))), !noDatabase);
        // These starts stop before the two folders are made, so there is no log to examine and the
        // test ends here.
        if (beforeLog) {
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("log"))));
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("reports"))));
            return;
        }
        const QString logText = QString::fromUtf8(readFile(logFileOf(*work)));
        const auto entries = kEntryStart.globalMatch(logText);
        int count = 0;
        // Works on a copy, since the iterator is const and counting moves it forward.
        for (auto it = entries; it.hasNext(); it.next()) {
            ++count;
        }
        QVERIFY2(count == 1, qPrintable(logText));
        const auto first = kEntryStart.match(logText);
        // The entry has to begin at the first character of the log, so nothing was written before
        // it.
        QCOMPARE(first.capturedStart(), 0);
        QCOMPARE(first.captured(1), QStringLiteral("ERROR"));
        QVERIFY2(logText.contains(QLatin1String("call trace")) && logText.contains(QLatin1String("#0 ")),
                 qPrintable(logText));
        QVERIFY2(logText.contains(message, Qt::CaseInsensitive), qPrintable(logText));
    }

    void configWithByteOrderMarkStarts() {
        QTemporaryDir dir;
        const auto work = prepare(dir);
        QVERIFY(work);
        // The three bytes are the UTF-8 byte order mark, as some Windows editors write it. If it
        // were taken as text, the first line would not begin with "[" and the section System would
        // be missing. The escape ends at "[", which is no hex digit.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("config.ini")),
                          "\xEF\xBB\xBF[System]\nCOM = \ninfo = x\n"));
        const Finished run = runProgram(*work);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.out.contains(QLatin1String("login step reached")));
    }

    // A copy killed while it held the lock leaves the lock file; the next start takes it over.
    void staleLockDoesNotBlock() {
        QTemporaryDir dir;
        const auto work = prepare(dir);
        QVERIFY(work);
        QProcess first;
        // Started without the probe, so the copy stays up and holds the lock until it is killed.
        startProgram(first, *work, false);
        QVERIFY(first.waitForStarted());
        QVERIFY(waitForFile(dir.filePath(QStringLiteral("tavlin.lock"))));
        // On Unix this sends SIGKILL, which a process cannot catch, so the copy has no chance to
        // remove its lock file. The check two lines below makes sure the stale file is really
        // there before the second start.
        first.kill();
        QVERIFY(first.waitForFinished());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("tavlin.lock"))));

        const Finished next = runProgram(*work);
        QVERIFY2(next.exitCode == 0, qPrintable(next.err));
        QVERIFY2(next.out.contains(QLatin1String("login step reached")), qPrintable(next.out));
    }

    // --help and --version answer and end: no window (no display is given), no working files.
    void helpAndVersion_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("begins");
        QTest::newRow("--help") << "--help"
                                << "Usage: tavlin [--help] [--version]\n";
        QTest::newRow("-h") << "-h"
                            << "Usage: tavlin";
        QTest::newRow("--version") << "--version"
                                   << "tavlin 2.";
    }
    // Builds its environment by hand because programEnvironment would set the offscreen platform.
    // With that and both display variables removed, creating a GUI application would fail, so a
    // clean answer shows that the options are handled before that.
    void helpAndVersion() {
        QFETCH(QString, option);
        QFETCH(QString, begins);
        QTemporaryDir dir;
        QProcess process;
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.start(kProgram, {option});
        const Finished run = waitFor(process);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(begins), qPrintable(run.out));
        // Standard error must stay empty and the folder untouched: the answer comes before log,
        // lock or database are made.
        QCOMPARE(run.err, QString());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    }

    // Qt's own warnings reach the day's log; daily logs older than [Log] Days go at start.
    void logTakesQtWarningsAndForgetsOldDays() {
        QTemporaryDir dir;
        const auto work = prepare(dir);
        QVERIFY(work);
        // The shipped file has the section: its value is changed, not a second section added.
        QByteArray config = readFile(dir.filePath(QStringLiteral("config.ini")));
        const qsizetype section = config.indexOf("[Log]");
        const qsizetype days = config.indexOf("Days = 90", section);
        // indexOf gives -1 for text not found, so this also stops the test if the shipped file has
        // lost the section or the value "Days = 90".
        QVERIFY(section >= 0 && days > section);
        // sizeof counts the closing zero of the literal, hence the - 1: 9 characters are replaced
        // by 9.
        config.replace(days, qsizetype(sizeof("Days = 90") - 1), "Days = 30");
        QVERIFY(writeFile(dir.filePath(QStringLiteral("config.ini")), config));
        QVERIFY(QDir(*work).mkpath(QStringLiteral("log")));
        const QDate today = QDate::currentDate();
        const auto dayFile = [&dir](const QDate& day) {
            return dir.filePath(QStringLiteral("log/") + day.toString(QStringLiteral("yyyyMMdd")) + ".txt");
        };
        // With 30 days kept, the file from 31 days ago must go and the one from 29 days ago must
        // stay. notes.txt has no date as its name and must survive the cleanup.
        for (const QString& path : {dayFile(today.addDays(-31)), dayFile(today.addDays(-29)),
                                    dir.filePath(QStringLiteral("log/notes.txt"))}) {
            QVERIFY(writeFile(path, "x\n"));
        }
        QProcess process;
        // Qt does not know this value of its own variable and warns about it while the application
        // is set up, which gives a warning from Qt itself without touching the program.
        startProgram(process, *work, true, kProgram,
                     {{QStringLiteral("QT_SCALE_FACTOR_ROUNDING_POLICY"), QStringLiteral("NoSuchPolicy")}});
        const Finished run = waitFor(process);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(!QFile::exists(dayFile(today.addDays(-31))));
        QVERIFY(QFile::exists(dayFile(today.addDays(-29))));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("log/notes.txt"))));
        const QString logText = QString::fromUtf8(readFile(logFileOf(*work)));
        const QRegularExpressionMatch warning =
            QRegularExpression(
                QStringLiteral("^.* - WARNING: Unknown scale factor rounding policy: NoSuchPolicy.*$"),
                QRegularExpression::MultilineOption)
                .match(logText);
        QVERIFY2(warning.hasMatch(), qPrintable(logText));
        // The captured line must start with the head of a log entry, so the warning went through
        // the program's log format and was not written there as raw text.
        QCOMPARE(kEntryStart.match(warning.captured(0)).capturedStart(), 0);
    }

    // Ended by a logout or a shutdown (SIGTERM) the program ends as by its exit, office
    // included; killed (SIGKILL), it leaves no office either. Several times each.
    void officeEndsWithTheProgram_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    void officeEndsWithTheProgram() {
        QFETCH(int, signal);
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
            QSKIP("LibreOffice is not installed");
        }
        QTemporaryDir dir;
        const auto work = prepare(dir);
        QVERIFY(work);
        // All rounds share one working directory. After SIGKILL the next round therefore starts
        // over a stale lock file, which relies on the takeover tested in staleLockDoesNotBlock.
        for (int round = 0; round < 3; ++round) {
            QProcess process;
            startProgram(process, *work, false);
            QVERIFY(process.waitForStarted());
            const qint64 pid = process.processId();
            qint64 group = 0;
            // The assignment sits inside the repeated expression, so each try looks anew and the
            // last value stays in group for the checks after the program's end. By then the parent
            // link is gone and the group is the one handle left.
            QTRY_VERIFY_WITH_TIMEOUT((group = officeGroupOf(pid)) > 0, 60000);
            if (round > 0) { // once while the office starts, then with the office up
                QTRY_VERIFY_WITH_TIMEOUT(officeRunsIn(group), 120000);
            }
            ::kill(static_cast<pid_t>(pid), signal);
            QVERIFY(process.waitForFinished(30000));
            // SIGTERM can be handled, so a regular exit with status 0 and a log entry are
            // expected, where an unhandled one would count as CrashExit. After SIGKILL the program
            // can run no code of its own, so just the end of the office is checked.
            if (signal == SIGTERM) {
                QCOMPARE(process.exitStatus(), QProcess::NormalExit);
                QCOMPARE(process.exitCode(), 0);
                QVERIFY(QString::fromUtf8(readFile(logFileOf(*work)))
                            .contains(QLatin1String("Ended by signal 15")));
            }
            QTRY_COMPARE_WITH_TIMEOUT(membersOf(group), 0, 10000);
            // A launcher caught in the middle of its work could still start another process after
            // the group looked empty. The second count, a second later, finds such a latecomer.
            QTest::qWait(1000);
            QCOMPARE(membersOf(group), 0);
        }
    }

    // A second copy shows the notice, ends with status 0 once it is closed, and leaves the
    // running copy alone.
    void secondInstanceShowsNotice() {
        QTemporaryDir dir;
        const auto work = prepare(dir);
        QVERIFY(work);
        QProcess first;
        startProgram(first, *work, false);
        QVERIFY(first.waitForStarted());
        // The lock file is the sign that the first copy has got far enough; starting the second
        // one earlier would leave open which of them gets the lock.
        QVERIFY(waitForFile(dir.filePath(QStringLiteral("tavlin.lock"))));

        QProcess second;
        startProgram(second, *work, false, kProgram,
                     {{QStringLiteral("TAVLIN_TEST_AUTOCLOSE_NOTICE_MS"), "200"}});
        const Finished run = waitFor(second);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(QLatin1String("notice: The program is already running.")),
                 qPrintable(run.out));

        QCOMPARE(first.state(), QProcess::Running);
        const QString logText = QString::fromUtf8(readFile(logFileOf(*work)));
        // Both copies work in the same directory and so share the day's log, where the refused
        // lock is a warning and not an error.
        QVERIFY2(logText.contains(QLatin1String("WARNING: Lock ./tavlin.lock failed")), qPrintable(logText));
        // Without the probe the first copy does not end by itself, so it is killed and reaped
        // while its folder still exists.
        first.kill();
        first.waitForFinished();
    }

    // A lock that cannot be written is no second copy: the start says the disk is full, or the
    // folder not writable, on standard error and in the notice. The working directory is a
    // small file system of a mount namespace of its own (unshare), filled up or read-only.
    void lockCannotBeWritten_data() {
        QTest::addColumn<QString>("prepare"); // shell commands in the namespace, "$W" the folder
        QTest::addColumn<QString>("notice");
        // 64 KiB are filled by dd, which runs until the disk is full and then fails; the closing
        // true hides that status so the && chain goes on. The two folders are made first, while
        // there is still room.
        QTest::newRow("disk full") << "mount -t tmpfs -o size=64k tmpfs \"$W\" && mkdir \"$W/log\" "
                                      "\"$W/reports\" && { dd if=/dev/zero of=\"$W/fill\" bs=4k 2>/dev/null; "
                                      "true; }"
                                   << "The disk is full: the program cannot start.";
        // The folders have to be made before the remount, which forbids any change. A second,
        // writable tmpfs over log leaves the working folder itself as the place that cannot be
        // written.
        QTest::newRow("read-only folder")
            << "mount -t tmpfs -o size=1m tmpfs \"$W\" && mkdir \"$W/log\" \"$W/reports\" && "
               "mount -o remount,ro \"$W\" && mount -t tmpfs tmpfs \"$W/log\""
            << "The program's working folder is not writable: the program cannot start.";
    }
    void lockCannotBeWritten() {
        QFETCH(QString, prepare);
        QFETCH(QString, notice);
        // A trial run with the same options. QProcess::execute gives a negative value if unshare
        // cannot be started and its own status otherwise, so both a missing tool and a forbidden
        // namespace lead to the skip.
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("true")}) !=
            0) {
            QSKIP("No mount namespace can be made here (unshare -rm)");
        }
        // No data files are copied, and the new mount would cover them anyway. The expected
        // message still appears, so the lock is tried before config.ini is needed.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess process;
        process.setProcessEnvironment(
            programEnvironment(false, {{QStringLiteral("TAVLIN_TEST_AUTOCLOSE_NOTICE_MS"), "200"},
                                       {QStringLiteral("W"), dir.path()}}));
        // The shell mounts first and changes into "$W" afterwards, since a shell already in the
        // folder would stay in the covered one. After the script, "sh" fills $0 and kProgram
        // becomes $1. exec replaces the shell, so the status seen by waitFor is the program's own.
        // The mounts vanish with the namespace.
        process.start(QStringLiteral("unshare"),
                      {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                       prepare + QStringLiteral(" && cd \"$W\" && exec \"$1\""), QStringLiteral("sh"),
                       kProgram},
                      QIODevice::ReadOnly);
        const Finished run = waitFor(process);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.out.contains(QStringLiteral("notice: ") + notice), qPrintable(run.out + run.err));
        QVERIFY2(!run.out.contains(QLatin1String("already running")), qPrintable(run.out));
        QVERIFY2(run.err.contains(QLatin1String("Lock ./tavlin.lock cannot be written")),
                 qPrintable(run.err));
        // Status 3 sets this case apart from the 0 of a second copy and the 1 of an unreachable or
        // newer database.
        QCOMPARE(run.exitCode, 3);
    }
};

// The test itself shows no window, so a QCoreApplication is enough for QProcess and qWait, and the
// tests run on a machine without a display.
QTEST_GUILESS_MAIN(TestStartupE2e)
#include "test_startup_e2e.moc"
