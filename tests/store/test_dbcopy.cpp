// tavlin-dbcopy: a clinic's file and documents copied into the throw-away server of
// scripts/pg-cluster ($TAVLIN_PG_SERVICE); skipped when none is given.
#include "store/dbcopy.h"
#include "store/documents.h"
#include "store/mysqlite.h"
#include "store/records.h"
#include "store/reports.h"
#include "store/scores.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tavlin;

namespace {

// An unset variable gives an empty string, which init() takes as the sign to skip the test.
QString serverService() {
    return qEnvironmentVariable("TAVLIN_PG_SERVICE");
}

// Carries the service name only. Host, database and login come from the PostgreSQL service and
// password files that the skip message in init() lists.
DatabaseConfig serverConfig() {
    DatabaseConfig config;
    config.driver = DatabaseConfig::Driver::Postgresql;
    config.service = serverService();
    return config;
}

// A password source that has none to give. Both the clinic's SQLite file and the server are opened
// with it.
const auto kNoPassword = [] { return std::optional<QString>(); };

// Only the number and the name vary, so two calls with the same arguments make identical rows,
// which makeClinic() uses for its duplicate.
Patient patient(const QString& userid, const QString& name) {
    return Patient{userid,
                   name,
                   patientSex(),
                   QStringLiteral("30"),
                   QStringLiteral("2026/03/01"),
                   QStringLiteral("2026/01/15"),
                   QStringLiteral("note"),
                   QString()};
}

// Gives -1 when the query fails or yields no row, so a failure cannot pass for an empty table. The
// name goes into the SQL as it stands, so the account table has to be passed with its quotes, as
// "user" is a reserved word in PostgreSQL.
int count(const QString& table) {
    std::optional<ResultSet> result = selectTable(QStringLiteral("select count(*) from %1;").arg(table));
    return result && result->next() == ResultSet::Read::Row ? result->value(0).toInt() : -1;
}

// The report made with scores kept beside it, and the one made before they were kept.
const QString kPatientA = QStringLiteral("260301090000");
const QString kWithScores = QStringLiteral("20260301093005");
const QString kPatientB = QStringLiteral("250101080000");
const QString kBeforeScores = QStringLiteral("20250101083000");

// One text per score column, whole numbers mixed with halves: first = 1 gives 1.5, 2.5, 3, 4.5,
// 5.5, 6 and so on. Another `first` changes the text in every column, so lists made from 1, 2, 3
// and 7 cannot be mistaken for one another.
QStringList scoreTexts(int first) {
    QStringList texts;
    for (int i = 0; i < scoreColumns().size(); ++i) {
        texts << (i % 3 == 2 ? QString::number(first + i)
                             : QString::number(first + i) + QStringLiteral(".5"));
    }
    return texts;
}

// Binary, with every byte value and NULs, as an encoded recording is.
QByteArray recordingBytes() {
    // The length is given because the literal ends in a NUL of its own. Without it the array would
    // stop after five bytes.
    QByteArray bytes("TVRC\x01\x00", 6);
    // 7 and 256 share no factor, so the values run through all 256 bytes before they repeat. 70000
    // steps make 273 full rounds and 112 bytes more.
    for (int i = 0; i < 70000; ++i) {
        bytes += char(i * 7 % 256);
    }
    return bytes;
}

// The open store's scores of report `sn` of `userid`; nothing when none are stored.
std::optional<QStringList> storedScores(const QString& sn, const QString& userid) {
    // Goes through the patient's trend rows until column 0 matches the report number; the score
    // texts start at column 4. A failed query also ends in nullopt, the same answer as for a
    // report that is not listed.
    std::optional<ResultSet> rows = selectTrendReports(userid);
    while (rows && rows->next() == ResultSet::Read::Row) {
        if (rows->value(0).toString() == sn) {
            return scoreTextsAt(rows->row(), 4);
        }
    }
    return std::nullopt;
}

// Runs `change` on the clinic's file, the server's connection closed meanwhile.
template <typename Change> bool onClinicFile(const QString& clinic, Change change) {
    // There is one open store at a time, so the server's connection has to go before the file is
    // opened. It is not reopened here: a caller that goes on with the server must call openStore()
    // again.
    closeDB();
    const QString previous = QDir::currentPath();
    // The file name is relative, so the directory has to change first. The chain stops at the
    // first failure, and `change` runs only on an opened clinic file.
    const bool changed = QDir::setCurrent(clinic) &&
                         initDB([] { return std::optional<QString>(); }, QStringLiteral("info.sqlite")) &&
                         change();
    // Runs whether or not the change succeeded, so the file is closed and the old directory is
    // back before the caller sees the result.
    closeDB();
    QDir::setCurrent(previous);
    return changed;
}

} // namespace

// Each test starts with a fresh clinic folder, emptied server tables and the server as the open
// store. Test bodies can therefore call count(), storeScores() and the like on the server at once,
// and need openStore() only after something has closed it.
class TestDbCopy : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void copiesOnceAndVerifies();
    void refusesServerWithOtherRecords_data();
    void refusesServerWithOtherRecords();
    void missingDocumentIsReported();
    void scoresReadBackLaterAreCopied();
    void scoresReadBackOnTheServerAreNotOthers();
    void fileFromBeforeScoresWereKept();

private:
    // A clinic's working directory: three patients (one note NULL), two reports with their
    // documents, one account; the newer report with its scores and recording.
    void makeClinic();
    void emptyServer();
    QString clinic() const { return m_dir->filePath(QStringLiteral("clinic")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
    // Not cleared between tests. makeClinic() inserts the same two paths with the same bytes each
    // time, so the entries are replaced and stay two.
    QHash<QString, QByteArray> m_documents; // filepath -> bytes
};

void TestDbCopy::init() {
    // Comes before anything is created or connected, so a machine without a cluster skips the
    // tests and leaves nothing behind.
    if (serverService().isEmpty()) {
        QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first "
              "(TAVLIN_PG_SERVICE, PGSERVICEFILE, PGPASSFILE)");
    }
    m_dir = std::make_unique<QTemporaryDir>();
    // Has to be saved before makeClinic(), which changes the current directory.
    m_previousDir = QDir::currentPath();
    makeClinic();
    // Last, because makeClinic() closes the store when it is done, while this leaves the server
    // open for the test body.
    emptyServer();
}

void TestDbCopy::cleanup() {
    // The store is closed and the directory left before m_dir.reset() deletes the folder, since
    // the current directory lies inside it. m_previousDir is empty as long as init() has only
    // skipped, and then there is nowhere to go back to.
    closeDB();
    if (!m_previousDir.isEmpty()) {
        QDir::setCurrent(m_previousDir);
    }
    m_dir.reset();
}

void TestDbCopy::makeClinic() {
    QVERIFY(QDir().mkpath(clinic() + QStringLiteral("/reports")));
    // The database name and the ./reports paths below are relative, so this must stay the current
    // directory until the documents are written.
    QVERIFY(QDir::setCurrent(clinic()));
    QVERIFY(initDB(kNoPassword, QStringLiteral("info.sqlite")));
    QVERIFY(insertPatient(patient("250101080000", "ANNA LEE")));
    QVERIFY(insertPatient(patient("260301090000", "王芳")));
    QVERIFY(insertPatient(patient("260301090000", "王芳"))); // a duplicate an old clock left
    // Written with plain SQL so that the password is stored as clear text, which
    // copiesOnceAndVerifies() needs for its login on the server.
    QVERIFY(UpdateDB(
        QStringLiteral("insert into user(name, password, updatedate) values(?, ?, ?);"),
        {QStringLiteral("admin"), QStringLiteral("clear-legacy"), QStringLiteral("2024/01/01 08:00:00")}));
    for (const auto& [sn, name] :
         {std::pair{"20260301093005", "王芳"}, std::pair{"20250101083000", "ANNA LEE"}}) {
        const QString path =
            QStringLiteral("./reports/%1-%2.docx").arg(QLatin1String(sn), QString::fromUtf8(name));
        // The report number makes the two documents differ, and the 0xff bytes are not valid
        // UTF-8, so a copy that treated the content as text would show.
        const QByteArray bytes = QByteArray("PK\x03\x04 document of ") + sn + QByteArray(5000, '\xff');
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        m_documents.insert(path, bytes);
        // The fourth digit of the report number picks the patient: 20260301093005 has a 6 there
        // and goes to 260301090000, 20250101083000 has a 5 and goes to 250101080000.
        QVERIFY(insertReport(
            {sn[0] == '2' && sn[3] == '6' ? QStringLiteral("260301090000") : QStringLiteral("250101080000"),
             QString::fromLatin1(sn), QStringLiteral("2026/03/01 09:30:05"), path,
             QStringLiteral("快速肌电评估"), QStringLiteral("85.0")}));
    }
    // Only the newer report gets scores and a recording. The older one stays without, for the
    // tests that look at reports lacking them.
    QVERIFY(storeScores(kWithScores, kPatientA, scoreTexts(1)));
    QVERIFY(storeRecording(kWithScores, kPatientA, recordingBytes()));
    closeDB();
    // The tests run from the parent folder, where ./reports does not exist. A copy finds the
    // documents only if it resolves their paths against the clinic folder it was given.
    QDir::setCurrent(m_dir->path());
}

void TestDbCopy::emptyServer() {
    QVERIFY(openStore(serverConfig(), kNoPassword).ok);
    // The server outlives the single test, so what an earlier one left is deleted here, whoever
    // wrote it. The service must therefore name a cluster whose data may be lost.
    for (const char* table : {"customer", "report", "\"user\"", "document", "numberclaim", "report_score",
                              "report_recording", "report_visit"}) {
        QVERIFY(UpdateDB(QStringLiteral("delete from %1;").arg(QLatin1String(table))));
    }
}

void TestDbCopy::copiesOnceAndVerifies() {
    // The copy goes into the store that is open, here the server from emptyServer(). The second
    // value is the merge choice, the counterpart of --merge on the command line.
    const CopyOutcome first = copyToServer({clinic(), false});
    QVERIFY2(first.ok, qPrintable(first.error));
    // Three, not two: the duplicate patient row is copied as a row of its own.
    QCOMPARE(first.patients.copied, 3);
    QCOMPARE(first.reports.copied, 2);
    QCOMPARE(first.accounts.copied, 1);
    QCOMPARE(first.documents.copied, 2);
    QCOMPARE(first.scores.copied, 1);
    QCOMPARE(first.recordings.copied, 1);
    QCOMPARE(count(QStringLiteral("customer")), 3);
    QCOMPARE(storedScores(kWithScores, kPatientA), std::optional<QStringList>(scoreTexts(1)));
    QCOMPARE(storedScores(kBeforeScores, kPatientB), std::nullopt);
    QCOMPARE(reportRecording(kWithScores, kPatientA).recording, std::optional<QByteArray>(recordingBytes()));
    QCOMPARE(reportRecording(kBeforeScores, kPatientB).recording, std::nullopt);
    QVERIFY2(first.notes.join('\n').contains(QLatin1String("1 reports have no scores in the file")),
             qPrintable(first.notes.join('\n')));
    for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it) {
        // A report number has 14 digits, so the file name 20260301093005-王芳.docx gives
        // 20260301093005.
        const QString sn = QFileInfo(it.key()).fileName().left(14);
        const QString userid = sn.startsWith(QLatin1String("2026")) ? QStringLiteral("260301090000")
                                                                    : QStringLiteral("250101080000");
        QCOMPARE(serverDocument(sn, userid), std::optional<QByteArray>(it.value()));
    }
    closeDB();

    // The command, run again, copies nothing twice.
    const auto runTool = [this](const QStringList& extra) {
        // The tool is a process with its own connection. Its output and errors are joined into one
        // text, so the checks below do not depend on which stream a line was written to.
        QProcess tool;
        tool.start(QStringLiteral(TAVLIN_APP_DIR "/tavlin-dbcopy"),
                   extra + QStringList{QStringLiteral("--service"), serverService(), clinic()});
        tool.waitForFinished(60000);
        return std::pair{tool.exitCode(),
                         QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())};
    };
    const auto [status, output] = runTool({});
    QVERIFY2(status == 0, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("patients: 3 in the file, 0 copied, 3 already on the server")),
             qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("documents: 2 in the file, 0 copied, 2 already on the server")),
             qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("scores: 1 in the file, 0 copied, 1 already on the server")),
             qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("recordings: 1 in the file, 0 copied, 1 already on the server")),
             qPrintable(output));

    // The legacy clear password logs in on the server and is converted there; the converted
    // row is then the server's own, and a merge keeps it rather than adding the file's.
    QVERIFY(openStore(serverConfig(), kNoPassword).ok);
    QCOMPARE(checkUser(QStringLiteral("admin"), QStringLiteral("clear-legacy")), std::optional<int>(1));
    closeDB();
    // The file still has the clear password, so its account row no longer equals the server's
    // converted one, and a run without --merge ends with status 1.
    QCOMPARE(runTool({}).first, 1);
    const auto [mergeStatus, merged] = runTool({QStringLiteral("--merge")});
    QVERIFY2(mergeStatus == 0, qPrintable(merged));
    QVERIFY2(merged.contains(QStringLiteral("Account admin already exists on the server")),
             qPrintable(merged));
    QVERIFY(openStore(serverConfig(), kNoPassword).ok);
    QCOMPARE(count(QStringLiteral("customer")), 3);
    QCOMPARE(count(QStringLiteral("\"user\"")), 1);
}

void TestDbCopy::refusesServerWithOtherRecords_data() {
    QTest::addColumn<QString>("other");
    QTest::newRow("patient") << "patient";
    QTest::newRow("scores of another report") << "scores";
    QTest::newRow("recording of another report") << "recording";
}

void TestDbCopy::refusesServerWithOtherRecords() {
    QFETCH(QString, other);
    // A report number the file does not have, stored for a patient it does have. So it is the
    // report, not the patient, that makes the record foreign.
    const QString elsewhere = QStringLiteral("20990101000000");
    if (other == "patient") {
        QVERIFY(insertPatient(patient("260401100000", "Other Clinic")));
    } else if (other == "scores") {
        QVERIFY(storeScores(elsewhere, kPatientA, scoreTexts(7)));
    } else {
        QVERIFY(storeRecording(elsewhere, kPatientA, "other"));
    }
    const CopyOutcome refused = copyToServer({clinic(), false});
    QVERIFY(!refused.ok);
    QVERIFY2(refused.error.contains(QLatin1String("already holds 1 records")) &&
                 refused.error.contains(QLatin1String("--merge")),
             qPrintable(refused.error));
    // The refusal comes before anything is written: no report or document has arrived, and the
    // score and recording tables hold at most the row put in above.
    QCOMPARE(count(QStringLiteral("report")), 0);
    QCOMPARE(count(QStringLiteral("document")), 0);
    QCOMPARE(count(QStringLiteral("report_score")), other == "scores" ? 1 : 0);
    QCOMPARE(count(QStringLiteral("report_recording")), other == "recording" ? 1 : 0);

    const CopyOutcome merged = copyToServer({clinic(), true});
    QVERIFY2(merged.ok, qPrintable(merged.error));
    // A merge adds the file's records to the foreign one: 3 + 1 patients, or 1 + 1 scores or
    // recordings, depending on the row.
    QCOMPARE(count(QStringLiteral("customer")), other == "patient" ? 4 : 3);
    QCOMPARE(count(QStringLiteral("report_score")), other == "scores" ? 2 : 1);
    QCOMPARE(count(QStringLiteral("report_recording")), other == "recording" ? 2 : 1);
}

void TestDbCopy::missingDocumentIsReported() {
    // Only the document goes; the report row that names it stays in the file.
    QVERIFY(QFile::remove(clinic() + QStringLiteral("/reports/20250101083000-ANNA LEE.docx")));
    QProcess tool;
    tool.start(QStringLiteral(TAVLIN_APP_DIR "/tavlin-dbcopy"),
               {QStringLiteral("--service"), serverService(), clinic()});
    QVERIFY(tool.waitForFinished(60000));
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY2(errors.contains(
                 QStringLiteral("document missing in the source: ./reports/20250101083000-ANNA LEE.docx")),
             qPrintable(errors));
    // A missing document makes the tool end with status 1 but does not stop the copy: both reports
    // and the remaining document are on the server.
    QCOMPARE(count(QStringLiteral("report")), 2);
    QCOMPARE(count(QStringLiteral("document")), 1);
}

// The program reads a report's scores back from its document when they were not kept, and keeps
// them: done in the file after a copy, the next run copies them.
void TestDbCopy::scoresReadBackLaterAreCopied() {
    QVERIFY(copyToServer({clinic(), false}).ok);
    QVERIFY(onClinicFile(clinic(), [] { return storeScores(kBeforeScores, kPatientB, scoreTexts(2)); }));
    // onClinicFile() has closed the store, and copyToServer() needs the server open again.
    QVERIFY(openStore(serverConfig(), kNoPassword).ok);
    const CopyOutcome again = copyToServer({clinic(), false});
    QVERIFY2(again.ok, qPrintable(again.error));
    // The two scores in the file are accounted for as one copied now and one already there from
    // the first run.
    QCOMPARE(again.scores.inSource, 2);
    QCOMPARE(again.scores.copied, 1);
    QCOMPARE(again.scores.alreadyThere, 1);
    QVERIFY(again.notes.filter(QLatin1String("no scores")).isEmpty());
    QCOMPARE(storedScores(kBeforeScores, kPatientB), std::optional<QStringList>(scoreTexts(2)));
}

// Read back on the server instead, they are the file's report's, not another clinic's: a rerun
// is not refused. Scores the file holds otherwise for that report are not put over them.
void TestDbCopy::scoresReadBackOnTheServerAreNotOthers() {
    QVERIFY(copyToServer({clinic(), false}).ok);
    QVERIFY(storeScores(kBeforeScores, kPatientB, scoreTexts(2)));
    const CopyOutcome again = copyToServer({clinic(), false});
    QVERIFY2(again.ok, qPrintable(again.error));
    // The file still has scores for one report only; those read back on the server do not count as
    // the source's.
    QCOMPARE(again.scores.inSource, 1);
    QCOMPARE(again.scores.copied, 0);

    QVERIFY(onClinicFile(clinic(), [] { return storeScores(kBeforeScores, kPatientB, scoreTexts(3)); }));
    QVERIFY(openStore(serverConfig(), kNoPassword).ok);
    // Merging makes no difference here: it lets records stand side by side but does not settle two
    // versions of the same report's scores.
    for (const bool merge : {false, true}) {
        const CopyOutcome refused = copyToServer({clinic(), merge});
        QVERIFY(!refused.ok);
        QVERIFY2(refused.error.contains(QLatin1String("keeps other scores for report ") + kBeforeScores),
                 qPrintable(refused.error));
    }
    QCOMPARE(storedScores(kBeforeScores, kPatientB), std::optional<QStringList>(scoreTexts(2)));
    QCOMPARE(count(QStringLiteral("customer")), 3);

    // Nor is another recording of a report put over the server's.
    QVERIFY(onClinicFile(clinic(), [] {
        // The file's scores are first made equal to the server's, so that the recording, one byte
        // longer, is the only difference left and the error has to be about it.
        return storeScores(kBeforeScores, kPatientB, scoreTexts(2)) &&
               storeRecording(kWithScores, kPatientA, recordingBytes() + "!");
    }));
    QVERIFY(openStore(serverConfig(), kNoPassword).ok);
    const CopyOutcome other = copyToServer({clinic(), true});
    QVERIFY(!other.ok);
    QVERIFY2(other.error.contains(QLatin1String("keeps other recording bytes for report ") + kWithScores),
             qPrintable(other.error));
    QCOMPARE(reportRecording(kWithScores, kPatientA).recording, std::optional<QByteArray>(recordingBytes()));
}

// A file the program never opened since scores were kept has neither table.
void TestDbCopy::fileFromBeforeScoresWereKept() {
    // The tables exist by now, since makeClinic() stored into them, so they are dropped to get the
    // older layout. A failed statement ends the chain and fails the test.
    QVERIFY(onClinicFile(clinic(), [] {
        return UpdateDB(QStringLiteral("drop trigger if exists report_extras_gone;")) &&
               UpdateDB(QStringLiteral("drop table report_score;")) &&
               UpdateDB(QStringLiteral("drop table report_recording;"));
    }));
    QVERIFY(openStore(serverConfig(), kNoPassword).ok);
    const CopyOutcome copied = copyToServer({clinic(), false});
    QVERIFY2(copied.ok, qPrintable(copied.error));
    QCOMPARE(copied.reports.copied, 2);
    QCOMPARE(copied.scores.inSource, 0);
    QCOMPARE(copied.recordings.inSource, 0);
    // Two instead of one, because the newer report's scores went with the dropped table.
    QVERIFY2(copied.notes.join('\n').contains(QLatin1String("2 reports have no scores in the file")),
             qPrintable(copied.notes.join('\n')));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDbCopy)
#include "test_dbcopy.moc"
