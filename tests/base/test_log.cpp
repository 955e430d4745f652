/*
 * Checks the form of log entries, which messages reach the file, the removal of old daily files
 * and that entries of two threads do not mix. The log is one for the whole process, so each test
 * that writes opens it on a temporary file and closes it before reading that file back. The
 * threshold and the Qt message handler set by one test are not reset for the next.
 */
#include "base/log.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace tavlin;

class LogTest : public QObject {
    Q_OBJECT
private slots:
    void entryFormat() {
        const QDateTime t(QDate(2024, 1, 31), QTime(9, 15, 2, 123));
        QCOMPARE(log::formatEntry(t, "/src/shell/tavlin.cpp", 88, log::Level::Error, "boom"),
                 QString("2024-01-31 09:15:02,123 - tavlin.cpp[line:88] - ERROR: boom"));
        // The folder is cut off at backslashes too, on whatever platform the test runs.
        QCOMPARE(log::formatEntry(t, "C:\\x\\a.cpp", 1, log::Level::Warning, "w"),
                 QString("2024-01-31 09:15:02,123 - a.cpp[line:1] - WARNING: w"));
    }

    // Qt's messages become entries of the day's log, at their level, in the log's own form.
    void qtMessagesReachTheLog() {
        QTemporaryDir dir;
        const QString path = dir.filePath("day.txt");
        QVERIFY(log::open(path));
        log::setThreshold(log::Level::Warning);
        log::installQtMessageHandler();
        qDebug("dropped %d", 1);
        qWarning("a warning of Qt %d", 2);
        qCritical() << "a critical one";
        QLoggingCategory category("qt.test.category");
        qCWarning(category) << "from a category";
        log::close();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        // The file part needs at least one character and the line number one digit, even where Qt
        // passes no source position with a message, as in its release builds by default.
        const QRegularExpression entry(
            "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} - [A-Za-z0-9_.]+\\[line:\\d+\\] - "
            "(WARNING|ERROR): (.*)$");
        // Four messages were sent; the debug one is under the threshold.
        QCOMPARE(lines.size(), 3);
        const QStringList expected{"WARNING: a warning of Qt 2", "ERROR: a critical one",
                                   "WARNING: from a category"};
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(entry.match(lines[i]).hasMatch(), qPrintable(lines[i]));
            QVERIFY2(lines[i].endsWith(expected[i]), qPrintable(lines[i]));
        }
    }

    // Daily files past the days kept go; today's, the kept days' and other files stay.
    void oldDailyFilesRemoved() {
        QTemporaryDir dir;
        const QDate today(2026, 12, 16);
        // 90 days before 2026-12-16 is 2026-09-17, which is kept; 2026-09-16 is 91 days back and
        // goes. The last four names are not daily files: no date, seven digits, month 13, and
        // another ending.
        const QStringList names{"20261216.txt", "20260917.txt", "20260916.txt", "20250101.txt",
                                "notes.txt",    "2026091.txt",  "20261301.txt", "20260101.txt.bak"};
        for (const QString& name : names) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Two files are removed and the list is still empty, so it does not name what was removed.
        QCOMPARE(log::removeOldDailyFiles(dir.path(), today, 90), QStringList{});
        QStringList left = QDir(dir.path()).entryList(QDir::Files);
        left.sort();
        QStringList kept{"20261216.txt", "20260917.txt", "notes.txt",
                         "2026091.txt",  "20261301.txt", "20260101.txt.bak"};
        kept.sort();
        QCOMPARE(left, kept);
    }

    void dailyName() { QCOMPARE(log::dailyFileName(QDate(2024, 1, 31)), QString("./log/20240131.txt")); }

    void thresholdAndAppend() {
        QTemporaryDir dir;
        const QString path = dir.filePath("day.txt");
        {
            // An entry from before the log is opened: opening must append, not truncate.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old entry\n");
        }
        QVERIFY(log::open(path));
        log::setThreshold(log::Level::Warning);
        TLOG_DEBUG("dropped debug");
        TLOG_INFO("dropped info");
        TLOG_WARNING("kept warning");
        TLOG_ERROR("kept error");
        log::close();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.startsWith("old entry\n"));
        QVERIFY(!text.contains("dropped"));
        // The macros record the file they are used in, not the one that implements the log.
        QVERIFY(text.contains("test_log.cpp[line:"));
        QVERIFY(text.contains("WARNING: kept warning"));
        QVERIFY(text.contains("ERROR: kept error"));
    }

    void entriesFromTwoThreadsStayWhole() {
        QTemporaryDir dir;
        const QString path = dir.filePath("t.txt");
        QVERIFY(log::open(path));
        const QString longText(400, QLatin1Char('x'));
        // The lambda holds `longText` by reference, so both threads must have ended before this
        // function returns; the two waits see to that.
        auto worker = [&] {
            for (int i = 0; i < 300; ++i) {
                TLOG_ERROR(longText);
            }
        };
        std::unique_ptr<QThread> a(QThread::create(worker));
        std::unique_ptr<QThread> b(QThread::create(worker));
        a->start();
        b->start();
        a->wait();
        b->wait();
        log::close();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        int lines = 0;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).chopped(1);
            // An entry broken into by the other thread would fail here, or change the count of
            // lines below: 2 threads x 300 entries = 600.
            QVERIFY2(line.endsWith(" - ERROR: " + longText), qPrintable(line.left(80)));
            ++lines;
        }
        QCOMPARE(lines, 600);
    }
};

QTEST_GUILESS_MAIN(LogTest)
#include "test_log.moc"
