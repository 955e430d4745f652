// The working directory at start: crash remains are finished or undone (a real child process is
// killed between the steps of a save and of a deletion), and the data is made private.
#include "base/durable.h"
#include "logcapture.h"
#include "store/mysqlite.h"
#include "store/reports.h"
#include "store/workingdata.h"
#include "workingdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

using namespace tavlin;
using tavlin::test::WorkingDir;

namespace {

const QString kPatient = QStringLiteral("230301101530");

bool openStoreHere() {
    return initDB([] { return SettingRead(QStringLiteral("pw")); });
}

// Runs the crasher; true when it ended as asked (killed at `step`, or finished with "none").
bool runCrasher(const QString& dir, const QString& action, const QString& sn, const QString& step) {
    QProcess child;
    child.start(QStringLiteral(STORE_CRASHER), {dir, action, sn, kPatient, step});
    if (!child.waitForFinished(30000)) {
        return false;
    }
    if (step == QLatin1String("none")) {
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }
    return child.exitStatus() == QProcess::CrashExit;
}

// Rows of the patient whose document is missing, and files in ./reports that no row names.
struct Consistency {
    QStringList unpreviewable;
    QStringList orphans;
};

Consistency check() {
    Consistency c;
    QSet<QString> named;
    std::optional<ResultSet> rows = selectReports(kPatient);
    while (rows && rows->next() == ResultSet::Read::Row) {
        const QString file = QFileInfo(rows->value(4).toString()).fileName();
        named.insert(file);
        if (!QFileInfo::exists(QStringLiteral("reports/") + file)) {
            c.unpreviewable << rows->value(0).toString();
        }
    }
    const QStringList files =
        QDir(QStringLiteral("reports")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& file : files) {
        if (!named.contains(file)) {
            c.orphans << file;
        }
    }
    return c;
}

QStringList recoveredFiles() {
    return QDir(QString::fromLatin1(RECOVERED_DIR)).entryList(QDir::Files);
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

class TestWorkingData : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingDir> m_dir;

private slots:
    void init() {
        m_dir = std::make_unique<WorkingDir>(QStringList{}, QStringList{QStringLiteral("reports")});
        QVERIFY(m_dir->ready());
        m_dir->atLeave(closeDB);
    }
    void cleanup() { m_dir.reset(); }

    // A save or a deletion killed at each step, then a start: every row can be previewed, no
    // file lies in ./reports without a row, and nothing is removed (what is undone is kept in
    // ./reports/recovered).
    void killedThenStarted_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("rows");      // the patient's rows after the start
        QTest::addColumn<int>("recovered"); // files moved to ./reports/recovered
        // The temporary file has no name until it is renamed (O_TMPFILE): nothing is left.
        QTest::newRow("save: temporary file written") << "save"
                                                      << "document-written" << 1 << 0;
        QTest::newRow("save: document in place, no row") << "save"
                                                         << "document-saved" << 1 << 1;
        QTest::newRow("save: finished") << "save"
                                        << "none" << 2 << 0;
        QTest::newRow("delete: set aside, row kept") << "delete"
                                                     << "document-set-aside" << 1 << 0;
        QTest::newRow("delete: row gone, document aside") << "delete"
                                                          << "report-row-deleted" << 0 << 1;
        QTest::newRow("delete: finished") << "delete"
                                          << "none" << 0 << 0;
    }
    void killedThenStarted() {
        QFETCH(QString, action);
        QFETCH(QString, step);
        QFETCH(int, rows);
        QFETCH(int, recovered);
        const QString first = QStringLiteral("20240101000000");
        QVERIFY(runCrasher(m_dir->path(), QStringLiteral("save"), first, QStringLiteral("none")));
        const QString sn = action == QLatin1String("save") ? QStringLiteral("20240202000000") : first;
        QVERIFY(runCrasher(m_dir->path(), action, sn, step));

        QVERIFY(openStoreHere());
        const test::LogCapture log;
        const Recovery done = recoverReports();
        QVERIFY(done.failed.isEmpty());
        // Recovered and put-back documents are named by their report numbers only.
        QCOMPARE(test::linesNaming(log.lines(), {QStringLiteral("Name")}), QStringList());
        QCOMPARE(log.at({QStringLiteral("WARNING")}).size(), recovered + done.putBack.size());
        const Consistency after = check();
        QCOMPARE(after.unpreviewable, QStringList());
        QCOMPARE(after.orphans, QStringList());
        QCOMPARE(recoveredFiles().size(), recovered);
        std::optional<ResultSet> stored = selectReports(kPatient);
        int count = 0;
        while (stored && stored->next() == ResultSet::Read::Row) {
            ++count;
        }
        QCOMPARE(count, rows);
        if (step == QLatin1String("document-set-aside")) {
            // Put back whole: the report can be previewed and deleted again.
            QFile doc(QStringLiteral("reports/%1-Name.docx").arg(first));
            QVERIFY(doc.open(QIODevice::ReadOnly));
            QCOMPARE(doc.readAll(), QByteArray("PK document of ") + first.toLatin1());
            QCOMPARE(done.putBack.size(), 1);
            QCOMPARE(deleteReport(first, kPatient).outcome, ReportDeletion::Deleted);
        }
        // A second start finds nothing more to do.
        const Recovery again = recoverReports();
        QVERIFY(again.putBack.isEmpty() && again.recovered.isEmpty());
    }

    // A hidden partial file (left by a writer whose temporary files have names) is shown once
    // recovered; a name taken in ./reports/recovered is not overwritten.
    void partialAndTakenNames() {
        QVERIFY(openStoreHere());
        QVERIFY(QDir().mkpath(QString::fromLatin1(RECOVERED_DIR)));
        QString error;
        QVERIFY(writeNewFile(QStringLiteral("reports/stray.docx"), "new", &error));
        QVERIFY(writeNewFile(QStringLiteral("reports/.report-abc.part"), "half", &error));
        QVERIFY(
            writeNewFile(QString::fromLatin1(RECOVERED_DIR) + QStringLiteral("/stray.docx"), "old", &error));
        QCOMPARE(recoverReports().recovered,
                 (QStringList{QStringLiteral(".report-abc.part"), QStringLiteral("stray.docx")}));
        QCOMPARE(recoveredFiles(),
                 (QStringList{QStringLiteral("report-abc.part"), QStringLiteral("stray.docx"),
                              QStringLiteral("stray.docx.1")}));
        QCOMPARE(check().orphans, QStringList());
    }

    // A preview PDF beside its report's document is a cache, not an orphan: left where it is at
    // every start, even while the document is missing (it is then the only readable copy). A PDF
    // of no document is removed, and so are the copies earlier starts moved to recovered; real
    // recoveries stay.
    void previewPdfsAreCaches() {
        QVERIFY(openStoreHere());
        const auto report = [](const QString& sn, const QString& name) {
            return insertReport({kPatient, sn, QStringLiteral("2024/01/01 00:00:00"),
                                 QStringLiteral("./reports/%1-%2.docx").arg(sn, name),
                                 QStringLiteral("快速肌电评估"), QStringLiteral("1.0")});
        };
        QVERIFY(report(QStringLiteral("20240101000000"), QStringLiteral("Ann")));
        QVERIFY(report(QStringLiteral("20240102000000"), QStringLiteral("Bo")));
        QString error;
        const QString recovered = QString::fromLatin1(RECOVERED_DIR);
        QVERIFY(QDir().mkpath(recovered));
        for (const QString& name :
             {QStringLiteral("reports/20240101000000-Ann.docx"),
              QStringLiteral("reports/20240101000000-Ann.pdf"),
              QStringLiteral("reports/20240102000000-Bo.pdf"), // its document is missing
              QStringLiteral("reports/20240103000000-Orphan.docx"),
              QStringLiteral("reports/20240103000000-Orphan.pdf"),
              QStringLiteral("reports/20240104000000-Gone.pdf"),
              recovered + QStringLiteral("/20240101000000-Ann.pdf"),
              recovered + QStringLiteral("/20240101000000-Ann.pdf.1"),
              recovered + QStringLiteral("/stray.docx")}) {
            QVERIFY2(writeNewFile(name, "content", &error), qPrintable(error));
        }

        const Recovery first = recoverReports();
        QVERIFY(first.failed.isEmpty());
        QCOMPARE(first.recovered, QStringList{QStringLiteral("20240103000000-Orphan.docx")});
        QCOMPARE(
            QDir(QStringLiteral("reports")).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("20240101000000-Ann.docx"), QStringLiteral("20240101000000-Ann.pdf"),
                         QStringLiteral("20240102000000-Bo.pdf")}));
        QCOMPARE(recoveredFiles(),
                 (QStringList{QStringLiteral("20240103000000-Orphan.docx"), QStringLiteral("stray.docx")}));

        // The next starts find nothing to do and make no numbered copies.
        for (int start = 0; start < 3; ++start) {
            const Recovery again = recoverReports();
            QVERIFY(again.recovered.isEmpty() && again.staleRemoved.isEmpty() && again.failed.isEmpty());
        }
        QCOMPARE(recoveredFiles().size(), 2);
    }

    // A folder left at 755 with readable files is made private; a link to a shared program file
    // keeps its target's mode.
    void workingDataMadePrivate() {
        QVERIFY(openStoreHere());
        QVERIFY(QDir().mkpath(QStringLiteral("log")));
        for (const QString& name : {QStringLiteral("log/20240101.txt"), QStringLiteral("config.ini"),
                                    QStringLiteral("reports/a.docx")}) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QTemporaryDir shared;
        const QString program = shared.filePath(QStringLiteral("main.ico"));
        {
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(program, QStringLiteral("main.ico")));
        for (const QString& name : {QStringLiteral("."), QStringLiteral("log"), QStringLiteral("reports")}) {
            QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0755), 0);
        }
        for (const QString& name :
             {QStringLiteral("log/20240101.txt"), QStringLiteral("config.ini"),
              QStringLiteral("reports/a.docx"), QStringLiteral("info.sqlite"), program}) {
            QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0644), 0);
        }

        QCOMPARE(makeWorkingDataPrivate(), QStringList());

        for (const QString& name : {QStringLiteral("."), QStringLiteral("log"), QStringLiteral("reports")}) {
            QCOMPARE(modeOf(name), mode_t(0700));
        }
        for (const QString& name : {QStringLiteral("log/20240101.txt"), QStringLiteral("config.ini"),
                                    QStringLiteral("reports/a.docx"), QStringLiteral("info.sqlite")}) {
            QCOMPARE(modeOf(name), mode_t(0600));
        }
        QCOMPARE(modeOf(program), mode_t(0644));
    }

    // A folder an administrator made read-only is made usable again, and the log says so with
    // both modes; a folder only opened to others is tightened without a word.
    void readOnlyFolderLogged() {
        QVERIFY(QDir().mkpath(QStringLiteral("log")));
        QCOMPARE(::chmod("reports", 0500), 0);
        QCOMPARE(::chmod("log", 0755), 0);
        const test::LogCapture captured(log::Level::Warning);
        QCOMPARE(makeWorkingDataPrivate(true), QStringList());
        QCOMPARE(modeOf(QStringLiteral("reports")), mode_t(0700));
        QCOMPARE(modeOf(QStringLiteral("log")), mode_t(0700));
        const QStringList lines = captured.at({QStringLiteral("WARNING")});
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral("/reports changed from 500 to 700")),
                 qPrintable(lines.first()));
    }
};

QTEST_GUILESS_MAIN(TestWorkingData)
#include "test_workingdata.moc"
