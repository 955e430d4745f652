// tavlin-dbcopy: a clinic's file and documents copied into the throw-away server of
// scripts/pg-cluster ($TAVLIN_PG_SERVICE); skipped when none is given.
#include "store/dbcopy.h"
#include "store/documents.h"
#include "store/mysqlite.h"
#include "store/records.h"
#include "store/reports.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tavlin;

namespace {

QString serverService() {
    return qEnvironmentVariable("TAVLIN_PG_SERVICE");
}

DatabaseConfig serverConfig() {
    DatabaseConfig config;
    config.driver = DatabaseConfig::Driver::Postgresql;
    config.service = serverService();
    return config;
}

const auto kNoPassword = [] { return std::optional<QString>(); };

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

int count(const QString& table) {
    std::optional<ResultSet> result = selectTable(QStringLiteral("select count(*) from %1;").arg(table));
    return result && result->next() == ResultSet::Read::Row ? result->value(0).toInt() : -1;
}

} // namespace

class TestDbCopy : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void copiesOnceAndVerifies();
    void refusesServerWithOtherRecords();
    void missingDocumentIsReported();

private:
    // A clinic's working directory: three patients (one note NULL), two reports with their
    // documents, one account.
    void makeClinic();
    void emptyServer();
    QString clinic() const { return m_dir->filePath(QStringLiteral("clinic")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
    QHash<QString, QByteArray> m_documents; // filepath -> bytes
};

void TestDbCopy::init() {
    if (serverService().isEmpty()) {
        QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first "
              "(TAVLIN_PG_SERVICE, PGSERVICEFILE, PGPASSFILE)");
    }
    m_dir = std::make_unique<QTemporaryDir>();
    m_previousDir = QDir::currentPath();
    makeClinic();
    emptyServer();
}

void TestDbCopy::cleanup() {
    closeDB();
    if (!m_previousDir.isEmpty()) {
        QDir::setCurrent(m_previousDir);
    }
    m_dir.reset();
}

void TestDbCopy::makeClinic() {
    QVERIFY(QDir().mkpath(clinic() + QStringLiteral("/reports")));
    QVERIFY(QDir::setCurrent(clinic()));
    QVERIFY(initDB(kNoPassword, QStringLiteral("info.sqlite")));
    QVERIFY(insertPatient(patient("250101080000", "ANNA LEE")));
    QVERIFY(insertPatient(patient("260301090000", "王芳")));
    QVERIFY(insertPatient(patient("260301090000", "王芳"))); // a duplicate an old clock left
    QVERIFY(UpdateDB(
        QStringLiteral("insert into user(name, password, updatedate) values(?, ?, ?);"),
        {QStringLiteral("admin"), QStringLiteral("clear-legacy"), QStringLiteral("2024/01/01 08:00:00")}));
    for (const auto& [sn, name] :
         {std::pair{"20260301093005", "王芳"}, std::pair{"20250101083000", "ANNA LEE"}}) {
        const QString path =
            QStringLiteral("./reports/%1-%2.docx").arg(QLatin1String(sn), QString::fromUtf8(name));
        const QByteArray bytes = QByteArray("PK\x03\x04 document of ") + sn + QByteArray(5000, '\xff');
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        m_documents.insert(path, bytes);
        QVERIFY(insertReport(
            {sn[0] == '2' && sn[3] == '6' ? QStringLiteral("260301090000") : QStringLiteral("250101080000"),
             QString::fromLatin1(sn), QStringLiteral("2026/03/01 09:30:05"), path,
             QStringLiteral("快速肌电评估"), QStringLiteral("85.0")}));
    }
    closeDB();
    QDir::setCurrent(m_dir->path());
}

void TestDbCopy::emptyServer() {
    QVERIFY(openStore(serverConfig(), kNoPassword).ok);
    for (const char* table : {"customer", "report", "\"user\"", "document", "numberclaim"}) {
        QVERIFY(UpdateDB(QStringLiteral("delete from %1;").arg(QLatin1String(table))));
    }
}

void TestDbCopy::copiesOnceAndVerifies() {
    const CopyOutcome first = copyToServer({clinic(), false});
    QVERIFY2(first.ok, qPrintable(first.error));
    QCOMPARE(first.patients.copied, 3);
    QCOMPARE(first.reports.copied, 2);
    QCOMPARE(first.accounts.copied, 1);
    QCOMPARE(first.documents.copied, 2);
    QCOMPARE(count(QStringLiteral("customer")), 3);
    for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it) {
        const QString sn = QFileInfo(it.key()).fileName().left(14);
        const QString userid = sn.startsWith(QLatin1String("2026")) ? QStringLiteral("260301090000")
                                                                    : QStringLiteral("250101080000");
        QCOMPARE(serverDocument(sn, userid), std::optional<QByteArray>(it.value()));
    }
    closeDB();

    // The command, run again, copies nothing twice.
    const auto runTool = [this](const QStringList& extra) {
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

    // The legacy clear password logs in on the server and is converted there; the converted
    // row is then the server's own, and a merge keeps it rather than adding the file's.
    QVERIFY(openStore(serverConfig(), kNoPassword).ok);
    QCOMPARE(checkUser(QStringLiteral("admin"), QStringLiteral("clear-legacy")), std::optional<int>(1));
    closeDB();
    QCOMPARE(runTool({}).first, 1);
    const auto [mergeStatus, merged] = runTool({QStringLiteral("--merge")});
    QVERIFY2(mergeStatus == 0, qPrintable(merged));
    QVERIFY2(merged.contains(QStringLiteral("Account admin already exists on the server")),
             qPrintable(merged));
    QVERIFY(openStore(serverConfig(), kNoPassword).ok);
    QCOMPARE(count(QStringLiteral("customer")), 3);
    QCOMPARE(count(QStringLiteral("\"user\"")), 1);
}

void TestDbCopy::refusesServerWithOtherRecords() {
    QVERIFY(insertPatient(patient("260401100000", "Other Clinic")));
    const CopyOutcome refused = copyToServer({clinic(), false});
    QVERIFY(!refused.ok);
    QVERIFY2(refused.error.contains(QLatin1String("already holds 1 records")) &&
                 refused.error.contains(QLatin1String("--merge")),
             qPrintable(refused.error));
    QCOMPARE(count(QStringLiteral("customer")), 1);
    QCOMPARE(count(QStringLiteral("document")), 0);

    const CopyOutcome merged = copyToServer({clinic(), true});
    QVERIFY2(merged.ok, qPrintable(merged.error));
    QCOMPARE(count(QStringLiteral("customer")), 4);
}

void TestDbCopy::missingDocumentIsReported() {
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
    QCOMPARE(count(QStringLiteral("report")), 2);
    QCOMPARE(count(QStringLiteral("document")), 1);
}

QTEST_GUILESS_MAIN(TestDbCopy)
#include "test_dbcopy.moc"
