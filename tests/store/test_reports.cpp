// Report statements and the deletion of a report with its documents, on a real SQLite file and
// real document files in a working directory laid out as the program's.
#include "logcapture.h"
#include "sqliteside.h"
#include "store/reports.h"
#include "workingdir.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(tavlin::ReportDeletion)

using namespace tavlin;
using tavlin::test::Locker;
using tavlin::test::LogFile;
using tavlin::test::WorkingDir;

namespace {

const QString kPatient = QStringLiteral("230301101530");
const QString kOther = QStringLiteral("230302111111");
const QString kSn = QStringLiteral("20230507093015");

// The longest name a document can still be written under: 78 ideographs (3 bytes each) with the
// report number and ".docx" come to 254 bytes.
QString longName() {
    return QString(78, QChar(0x5F20)); // 张
}

bool writeFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("PK document") > 0;
}

} // namespace

class TestReports : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingDir> m_dir;

    QString path(const QString& relative) const { return m_dir->file(relative); }

    QStringList storedSns(const QString& userid) {
        QStringList sns;
        std::optional<ResultSet> result = selectReports(userid);
        if (!result) {
            return {QStringLiteral("<failed>")};
        }
        while (result->next() == ResultSet::Read::Row) {
            sns << result->value(0).toString();
        }
        return sns;
    }

private slots:
    void init() {
        m_dir = std::make_unique<WorkingDir>(QStringList{}, QStringList{QStringLiteral("reports")});
        QVERIFY(m_dir->ready());
        QVERIFY(initDB([] { return std::optional<QString>(); }, path(QStringLiteral("info.sqlite"))));
    }

    void cleanup() {
        closeDB();
        m_dir.reset();
    }

    // The history list: one patient's reports, newest first, with every stored column.
    void historyOfOnePatient() {
        for (const QString& sn : {QStringLiteral("20230507093015"), QStringLiteral("20240101000000"),
                                  QStringLiteral("20221231235959")}) {
            QVERIFY(insertReport({kPatient, sn, QStringLiteral("2023/05/07 09:30:16"),
                                  QStringLiteral("./reports/%1-A.docx").arg(sn),
                                  QStringLiteral("快速肌电评估"), QStringLiteral("61.5")}));
        }
        QVERIFY(insertReport({kOther, QStringLiteral("20250101000000"), {}, {}, {}, {}}));
        QCOMPARE(storedSns(kPatient),
                 (QStringList{QStringLiteral("20240101000000"), QStringLiteral("20230507093015"),
                              QStringLiteral("20221231235959")}));
        std::optional<ResultSet> result = selectReports(kOther);
        QVERIFY(result && result->next() == ResultSet::Read::Row);
        QCOMPARE(result->row().size(), 5);
        QCOMPARE(result->value(0).toString(), QStringLiteral("20250101000000"));
    }

    // What a deletion leaves: the rows and documents of this patient's report go together or
    // not at all; another patient's report under the same number, and files outside ./reports,
    // stay.
    void deletion_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("document"); // "present", "missing", "stuck", "outside"
        QTest::addColumn<bool>("databaseLocked");
        QTest::addColumn<ReportDeletion>("outcome");
        QTest::newRow("deleted") << "Alice Li"
                                 << "present" << false << ReportDeletion::Deleted;
        QTest::newRow("longest name") << longName() << "present" << false << ReportDeletion::Deleted;
        QTest::newRow("document already gone") << "Alice Li"
                                               << "missing" << false << ReportDeletion::Deleted;
        QTest::newRow("document cannot be moved") << "Alice Li"
                                                  << "stuck" << false << ReportDeletion::DocumentLocked;
        QTest::newRow("database locked") << "Alice Li"
                                         << "present" << true << ReportDeletion::DatabaseFailed;
        QTest::newRow("stored path outside ./reports") << "Alice Li"
                                                       << "outside" << false << ReportDeletion::Deleted;
    }
    void deletion() {
        QFETCH(QString, name);
        QFETCH(QString, document);
        QFETCH(bool, databaseLocked);
        QFETCH(ReportDeletion, outcome);
        const LogFile log(path(QStringLiteral("test.log")));
        const QString relative = document == QLatin1String("outside")
                                     ? QStringLiteral("./%1-%2.docx").arg(kSn, name)
                                     : QStringLiteral("./reports/%1-%2.docx").arg(kSn, name);
        const QString docx = QDir::cleanPath(path(relative));
        QVERIFY2(QFileInfo(docx).fileName().toUtf8().size() <= 255, "the document itself must be writable");
        QVERIFY(writeFile(docx));
        const QString othersDocx = path(QStringLiteral("reports/%1-Bea.docx").arg(kSn));
        QVERIFY(writeFile(othersDocx));
        QVERIFY(insertReport({kPatient, kSn, {}, relative, {}, {}}));
        QVERIFY(insertReport({kOther, kSn, {}, QStringLiteral("./reports/%1-Bea.docx").arg(kSn), {}, {}}));
        if (document == QLatin1String("missing")) {
            QVERIFY(QFile::remove(docx));
        } else if (document == QLatin1String("stuck")) {
            // Something in the way of setting the document aside.
            QVERIFY(
                QDir().mkpath(path(QStringLiteral("reports/") + asideName(kSn, 0) + QStringLiteral("/x"))));
        }
        std::unique_ptr<Locker> locker;
        if (databaseLocked) {
            locker = std::make_unique<Locker>(QStringLiteral(STORE_LOCKER),
                                              path(QStringLiteral("info.sqlite")), QStringLiteral("write"));
            QVERIFY(locker->locked());
        }

        const DeletedReport deleted = deleteReport(kSn, kPatient);
        locker.reset();

        QCOMPARE(deleted.outcome, outcome);
        const bool gone = outcome == ReportDeletion::Deleted;
        QCOMPARE(storedSns(kPatient), gone ? QStringList{} : QStringList{kSn});
        QCOMPARE(storedSns(kOther), QStringList{kSn});
        QVERIFY(QFileInfo::exists(othersDocx));
        const bool documentStays = document == QLatin1String("outside") || (!gone && document != "missing");
        QCOMPARE(QFileInfo::exists(docx), documentStays);
        if (document != QLatin1String("outside")) {
            QCOMPARE(deleted.documents, QStringList{docx});
        }
        // Nothing is left set aside, whatever the outcome.
        const QStringList aside =
            QDir(path(QStringLiteral("reports"))).entryList({QStringLiteral("*.deleting")}, QDir::Files);
        QVERIFY2(aside.isEmpty(), qPrintable(aside.join(QLatin1Char(' '))));
        // The log names the report and the patient by number, never by name.
        QVERIFY2(!log.text().contains(name), qPrintable(log.text()));
        if (document == QLatin1String("stuck")) {
            QVERIFY(log.errorLines().filter(kSn).filter(kPatient).size() == 1);
        }
    }

    // The name a document is set aside under stays short, whatever is stored as the number.
    void asideNameIsShort_data() {
        QTest::addColumn<QString>("sn");
        QTest::newRow("report number") << kSn;
        QTest::newRow("long text") << QString(300, QChar(0x5F20));
        QTest::newRow("path separators") << QStringLiteral("../../etc/x");
    }
    void asideNameIsShort() {
        QFETCH(QString, sn);
        for (int index : {0, 1, 12}) {
            const QString name = asideName(sn, index);
            QVERIFY(name.toUtf8().size() <= 64);
            QVERIFY(!name.contains(QLatin1Char('/')));
            QVERIFY(name != asideName(sn, index + 1));
        }
    }
};

QTEST_MAIN(TestReports)
#include "test_reports.moc"
