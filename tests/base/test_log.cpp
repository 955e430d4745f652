#include "base/log.h"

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
        QCOMPARE(log::formatEntry(t, "C:\\x\\a.cpp", 1, log::Level::Warning, "w"),
                 QString("2024-01-31 09:15:02,123 - a.cpp[line:1] - WARNING: w"));
    }

    void dailyName() { QCOMPARE(log::dailyFileName(QDate(2024, 1, 31)), QString("./log/20240131.txt")); }

    void thresholdAndAppend() {
        QTemporaryDir dir;
        const QString path = dir.filePath("day.txt");
        {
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
        QVERIFY(text.contains("test_log.cpp[line:"));
        QVERIFY(text.contains("WARNING: kept warning"));
        QVERIFY(text.contains("ERROR: kept error"));
    }

    void entriesFromTwoThreadsStayWhole() {
        QTemporaryDir dir;
        const QString path = dir.filePath("t.txt");
        QVERIFY(log::open(path));
        const QString longText(400, QLatin1Char('x'));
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
            QVERIFY2(line.endsWith(" - ERROR: " + longText), qPrintable(line.left(80)));
            ++lines;
        }
        QCOMPARE(lines, 600);
    }
};

QTEST_GUILESS_MAIN(LogTest)
#include "test_log.moc"
