// PDFs of report documents through the resident LibreOffice: a real DOCX becomes a real PDF,
// the office ends with the converter and with the program (even a killed one), a killed office
// is started again, and the log names reports by number, never by the patient.

#include "report/pdfconvert.h"

#include "base/log.h"

#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <iostream>
#include <mutex>

using namespace tavlin;

namespace {

const QString kTemplate = QStringLiteral(TAVLIN_APP_DIR "/TAVLINTemplate.docx");
const char* const kChildVariable = "TAVLIN_TEST_WARM_CHILD";
constexpr int kOfficeStartMs = 120000;

// Live (not zombie) processes of a process group, from /proc.
QList<qint64> groupMembers(qint64 group) {
    QList<qint64> members;
    QDirIterator proc(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (proc.hasNext()) {
        bool number = false;
        const qint64 pid = proc.next().section(QLatin1Char('/'), -1).toLongLong(&number);
        QFile stat(proc.filePath() + QStringLiteral("/stat"));
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (comm) state ppid pgrp ...": the name may hold blanks, so count after its ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group) {
            members << pid;
        }
    }
    return members;
}

QString commandOf(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
}

// The office's main process in `group`.
qint64 officeIn(qint64 group) {
    for (const qint64 pid : groupMembers(group)) {
        if (commandOf(pid).startsWith(QLatin1String("soffice"))) {
            return pid;
        }
    }
    return 0;
}

class LogLines {
public:
    LogLines() {
        log::setSink([this](log::Level, const QString& entry) {
            const std::lock_guard lock(m_mutex);
            m_lines << entry;
        });
    }
    ~LogLines() { log::setSink({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    QStringList lines() {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

// The program of the end-of-program test: warms an office, says its group and waits to be killed.
int warmChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PdfConverter converter;
    QObject::connect(&converter, &PdfConverter::officeReady,
                     [&converter] { std::cout << converter.officeProcessGroup() << std::endl; });
    converter.warmUp();
    return QCoreApplication::exec();
}

} // namespace

class PdfConvertTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString reportDocument(const QString& name) {
        const QString path = m_dir.filePath(QStringLiteral("reports/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        QFile::remove(pdfCachePath(path));
        return QFile::copy(kTemplate, path) ? path : QString();
    }

    static bool waitWarm(PdfConverter& converter) {
        converter.warmUp();
        QSignalSpy ready(&converter, &PdfConverter::officeReady);
        return converter.warm() || ready.wait(kOfficeStartMs);
    }

    // The document's PDF as LibreOffice made it: its text, read back by poppler's pdftotext.
    static QString pdfText(const QString& pdf) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        return text.waitForFinished(30000) ? QString::fromUtf8(text.readAllStandardOutput()) : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo::exists(kTemplate), "the template is zipped by the build");
        if (defaultOfficeProgram().isEmpty() || unoMissing()) {
            QSKIP("LibreOffice with UNO for Python is not installed");
        }
    }

    // A real report document through the warm office; the copy counts as current, and the
    // resident office is used (it keeps running after the conversion).
    void realDocumentBecomesPdf() {
        const QString docx = reportDocument(QStringLiteral("20240101120000-王小红.docx"));
        PdfConverter converter;
        QVERIFY(waitWarm(converter));
        const qint64 group = converter.officeProcessGroup();
        QVERIFY(officeIn(group) > 0);

        QSignalSpy ready(&converter, &PdfConverter::ready);
        QSignalSpy failed(&converter, &PdfConverter::failed);
        converter.request(docx);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size() + failed.size(), 1, 60000);
        QCOMPARE(failed.size(), 0);
        const QString pdf = ready.first().at(1).toString();
        QCOMPARE(pdf, pdfCachePath(docx));
        QVERIFY(hasCurrentPdf(docx));
        QVERIFY(pdfText(pdf).contains(QStringLiteral("盆底表面肌电评估报告")));
        QCOMPARE(converter.officeProcessGroup(), group);
        QVERIFY(!converter.busy());
    }

    // Destroying the converter ends every process it started, office included.
    void officeEndsWithTheConverter() {
        qint64 group = 0;
        {
            PdfConverter converter;
            QVERIFY(waitWarm(converter));
            group = converter.officeProcessGroup();
            QVERIFY(group > 0);
            QVERIFY(groupMembers(group).size() >= 2); // the service and the office
        }
        QCOMPARE(groupMembers(group), QList<qint64>{});
    }

    // Destroyed while the office is still starting: nothing may be left to start on its own.
    void officeEndsWhenStoppedDuringStart() {
        qint64 group = 0;
        {
            PdfConverter converter;
            converter.warmUp();
            QTRY_VERIFY_WITH_TIMEOUT(converter.officeProcessGroup() > 0 || converter.warm(), 10000);
            group = converter.officeProcessGroup();
            QTest::qWait(500); // the office's launcher is on its way
        }
        QVERIFY(group > 0);
        QCOMPARE(groupMembers(group), QList<qint64>{});
    }

    // A killed program leaves no office behind.
    void officeEndsWithAKilledProgram() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), kOfficeStartMs);
        const qint64 group = child.readLine().trimmed().toLongLong();
        QVERIFY(officeIn(group) > 0);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        QTRY_COMPARE_WITH_TIMEOUT(groupMembers(group), QList<qint64>{}, 10000);
    }

    // A crashed office is started again and the next conversion succeeds.
    void killedOfficeIsRestarted() {
        const QString docx = reportDocument(QStringLiteral("20240102080000-Alice Li.docx"));
        PdfConverter converter;
        QVERIFY(waitWarm(converter));
        const qint64 group = converter.officeProcessGroup();
        const qint64 office = officeIn(group);
        QVERIFY(office > 0);
        QSignalSpy warmAgain(&converter, &PdfConverter::officeReady);
        ::kill(static_cast<pid_t>(office), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(groupMembers(group), QList<qint64>{}, 10000);

        QSignalSpy ready(&converter, &PdfConverter::ready);
        QSignalSpy failed(&converter, &PdfConverter::failed);
        converter.request(docx);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size() + failed.size(), 1, kOfficeStartMs);
        QCOMPARE(failed.size(), 0);
        QVERIFY(hasCurrentPdf(docx));
        QVERIFY(converter.officeProcessGroup() != group);
        QVERIFY(warmAgain.size() >= 1);
    }

    // Failures are logged with the report number; the patient's name stays out of the log.
    void logNamesTheReportNotThePatient_data() {
        QTest::addColumn<QString>("program"); // empty for LibreOffice
        QTest::addColumn<bool>("documentThere");
        QTest::newRow("document missing") << QString() << false;
        QTest::newRow("office fails") << QStringLiteral("/bin/false") << true;
    }
    void logNamesTheReportNotThePatient() {
        QFETCH(QString, program);
        QFETCH(bool, documentThere);
        const QString docx = m_dir.filePath(QStringLiteral("reports/20240103093000-Zhang San.docx"));
        QDir().mkpath(QFileInfo(docx).path());
        QFile::remove(docx);
        if (documentThere) {
            QVERIFY(QFile::copy(kTemplate, docx));
        }
        LogLines log;
        PdfConverter converter(program.isEmpty() ? defaultOfficeProgram() : program);
        QSignalSpy failed(&converter, &PdfConverter::failed);
        converter.request(docx);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kOfficeStartMs);
        QVERIFY(!failed.first().at(1).toString().contains(QLatin1String("Zhang")));
        const QStringList lines = log.lines();
        QVERIFY(!lines.filter(QStringLiteral("20240103093000")).isEmpty());
        QCOMPARE(lines.filter(QStringLiteral("Zhang")), QStringList{});
    }

    void reportNumber_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("number");
        QTest::newRow("plain") << "./reports/20240101120000-Alice.docx"
                               << "20240101120000";
        QTest::newRow("name with dashes") << "/x/reports/20240101120000-Li-Na Wu.docx"
                                          << "20240101120000";
        QTest::newRow("no name") << "reports/20240101120000.docx"
                                 << "20240101120000";
    }
    void reportNumber() {
        QFETCH(QString, path);
        QFETCH(QString, number);
        QCOMPARE(reportNumberOf(path), number);
    }

private:
    static bool unoMissing() {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-I"), QStringLiteral("-c"), QStringLiteral("import uno")});
        return !probe.waitForFinished(30000) || probe.exitCode() != 0;
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        return warmChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    PdfConvertTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pdfconvert.moc"
