// PDFs of report documents through the resident LibreOffice: a real DOCX becomes a real PDF,
// the office ends with the converter and with the program (even a killed one), a killed office
// is started again, and the log names reports by number, never by the patient.

#include "report/pdfconvert.h"

#include "base/log.h"
#include "report/officeservice.h"

#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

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

const char* const kChildDocument = "TAVLIN_TEST_WARM_CHILD_DOCUMENT";

// The program of the end-of-program tests: starts an office, says its group at the moment the
// variable names ("starting": as soon as the service has one; "warm": once the office answers;
// "converting": while it converts a document) and waits to be killed.
int warmChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray moment = qgetenv(kChildVariable);
    PdfConverter converter;
    const auto tell = [&converter] { std::cout << converter.officeProcessGroup() << std::endl; };
    if (moment == "starting") {
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&converter, poll, tell] {
            if (converter.officeProcessGroup() > 0) {
                poll->stop();
                tell();
            }
        });
        poll->start(5);
    } else {
        QObject::connect(&converter, &PdfConverter::officeReady, &app, [&converter, moment, tell] {
            if (moment == "converting") {
                converter.request(qEnvironmentVariable(kChildDocument));
            }
            tell();
        });
    }
    converter.warmUp();
    return QCoreApplication::exec();
}

const char* const kConvertChild = "TAVLIN_TEST_CONVERT_CHILD";

// The program of the other-user test: converts the document the variable names and says
// "ready" or "failed" with the error.
int convertChild(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PdfConverter converter;
    QObject::connect(&converter, &PdfConverter::ready, &app, [](const QString&, const QString& pdf) {
        std::cout << "ready\t" << pdf.toStdString() << std::endl;
        QCoreApplication::exit(0);
    });
    QObject::connect(&converter, &PdfConverter::failed, &app, [](const QString&, const QString& error) {
        std::cout << "failed\t" << error.toStdString() << std::endl;
        QCoreApplication::exit(1);
    });
    converter.request(qEnvironmentVariable(kConvertChild));
    return QCoreApplication::exec();
}

// LibreOffice's cache of shared extensions, which the first office run on the machine makes.
QString sharedExtensionCache() {
    const QDir program = QFileInfo(QFileInfo(defaultOfficeProgram()).canonicalFilePath()).dir();
    return QFileInfo(program.filePath(QStringLiteral("../share/uno_packages/cache/uno_packages")))
        .absoluteFilePath();
}

// Puts a folder's permissions back when it goes.
struct ModeKept {
    ModeKept(QString folder, QFileDevice::Permissions before) : path(std::move(folder)), mode(before) {}
    QString path;
    QFileDevice::Permissions mode;
    ~ModeKept() {
        if (!path.isEmpty()) {
            QFile::setPermissions(path, mode);
        }
    }
    ModeKept(const ModeKept&) = delete;
    ModeKept& operator=(const ModeKept&) = delete;
};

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

    // A program killed (SIGKILL), or ended by a signal it does not handle (SIGTERM here), at any
    // moment of its office's life leaves no office behind: not at once, and not later.
    void officeEndsWithAKilledProgram_data() {
        QTest::addColumn<QByteArray>("moment");
        QTest::addColumn<int>("signal");
        for (const char* moment : {"starting", "warm", "converting"}) {
            QTest::addRow("%s, SIGKILL", moment) << QByteArray(moment) << int(SIGKILL);
            QTest::addRow("%s, SIGTERM", moment) << QByteArray(moment) << int(SIGTERM);
        }
    }
    void officeEndsWithAKilledProgram() {
        QFETCH(QByteArray, moment);
        QFETCH(int, signal);
        const QString docx = reportDocument(QStringLiteral("20240104100000-Killed.docx"));
        for (int round = 0; round < 2; ++round) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChildVariable), QString::fromLatin1(moment));
            env.insert(QString::fromLatin1(kChildDocument), docx);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), kOfficeStartMs);
            const qint64 group = child.readLine().trimmed().toLongLong();
            QVERIFY(group > 0);
            QVERIFY(!groupMembers(group).isEmpty());
            if (moment != "starting") {
                QVERIFY(officeIn(group) > 0);
            }
            ::kill(static_cast<pid_t>(child.processId()), signal);
            QVERIFY(child.waitForFinished());
            QTRY_COMPARE_WITH_TIMEOUT(groupMembers(group), QList<qint64>{}, 10000);
            QTest::qWait(1000); // nothing of the group starts anew afterwards
            QCOMPARE(groupMembers(group), QList<qint64>{});
        }
    }

    // After root ran an office first (it leaves the shared extension cache readable by root
    // alone, with the program's umask), another user's conversion still succeeds.
    void officeStartsForAnotherUserAfterRoot() {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()) {
            QSKIP("needs root and runuser: an office run as root, then the converter as nobody");
        }
        const QString root = reportDocument(QStringLiteral("20240105090000-Root.docx"));
        const mode_t before = ::umask(077);
        QProcess office;
        office.setProcessEnvironment(officeEnvironment());
        office.start(defaultOfficeProgram(),
                     {QStringLiteral("-env:UserInstallation=") +
                          QUrl::fromLocalFile(m_dir.filePath("root-profile")).toString(),
                      QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                      QStringLiteral("--outdir"), m_dir.filePath(QStringLiteral("root-out")), root});
        ::umask(before);
        QVERIFY(office.waitForFinished(kOfficeStartMs));
        const QString cache = sharedExtensionCache();
        QVERIFY2(QFileInfo(cache).isDir(), qPrintable(cache));
        // As a first office of root's leaves it (an office run before with a looser umask did not).
        const ModeKept kept{cache, QFile::permissions(cache)};
        QVERIFY(QFile::setPermissions(cache, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner));

        QTemporaryDir shared;
        QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777)));
        const QString docx = shared.filePath(QStringLiteral("20240105090500-Nobody.docx"));
        QVERIFY(QFile::copy(kTemplate, docx));
        QProcess child;
        child.start(QStringLiteral("runuser"),
                    {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                     QStringLiteral("env"), QStringLiteral("HOME=") + shared.path(),
                     QString::fromLatin1(kConvertChild) + QLatin1Char('=') + docx,
                     QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(kOfficeStartMs + 60000));
        const QString said = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(said.startsWith(QLatin1String("ready\t")),
                 qPrintable(said + QString::fromUtf8(child.readAllStandardError())));
        QVERIFY(hasCurrentPdf(docx));
        QVERIFY(pdfText(pdfCachePath(docx)).contains(QStringLiteral("盆底表面肌电评估报告")));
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
    if (qEnvironmentVariableIsSet(kConvertChild)) {
        return convertChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    PdfConvertTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pdfconvert.moc"
