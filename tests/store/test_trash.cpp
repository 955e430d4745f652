// Recently deleted: a deleted patient or report comes back whole from the trash (rows with
// their ids and every column, document bytes), a crash between the rows and the documents is
// finished at the next start, and old entries are purged.
#include "base/durable.h"
#include "store/backup.h"
#include "store/mysqlite.h"
#include "store/records.h"
#include "store/reports.h"
#include "store/trash.h"
#include "store/workingdata.h"
#include "workingdir.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

using namespace tavlin;
using tavlin::test::WorkingDir;

namespace {

const QString kPatient = QStringLiteral("230301101530");
const QString kOther = QStringLiteral("230302111111");
const QDateTime kNow(QDate(2024, 5, 6), QTime(7, 8, 9));

bool saveReport(const QString& userid, const QString& sn, const QByteArray& bytes) {
    const QString path = QStringLiteral("./reports/%1-Name.docx").arg(sn);
    QString error;
    return writeNewFile(path, bytes, &error) &&
           insertReport({userid, sn, QStringLiteral("2024/01/01 00:00:00"), path, QStringLiteral("p"),
                         QStringLiteral("61.5")});
}

// Every row of both tables, every column, and the bytes of every file under ./reports outside
// the trash.
QStringList everything() {
    QStringList all;
    for (const QString& sql : {QStringLiteral("SELECT * FROM customer ORDER BY id"),
                               QStringLiteral("SELECT * FROM report ORDER BY id")}) {
        std::optional<ResultSet> rows = selectTable(sql);
        while (rows && rows->next() == ResultSet::Read::Row) {
            QStringList row;
            for (const QVariant& v : rows->row()) {
                row << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            }
            all << row.join(QLatin1Char('|'));
        }
    }
    for (const QString& name : QDir(QStringLiteral("reports")).entryList(QDir::Files)) {
        QFile f(QStringLiteral("reports/") + name);
        all << name + QLatin1Char('=') +
                   (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString());
    }
    return all;
}

} // namespace

class TestTrash : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingDir> m_dir;

private slots:
    void init() {
        m_dir = std::make_unique<WorkingDir>(QStringList{}, QStringList{QStringLiteral("reports")});
        QVERIFY(m_dir->ready());
        m_dir->atLeave(closeDB);
        QVERIFY(initDB([] { return SettingRead(QStringLiteral("pw")); }));
        Patient p{kPatient,
                  QStringLiteral("Wang"),
                  patientSex(),
                  QStringLiteral("29"),
                  QStringLiteral("2023/05/07"),
                  QStringLiteral("2023/03/01"),
                  QString(),
                  QStringLiteral("other")};
        QVERIFY(insertPatient(p));
        p.userid = kOther;
        QVERIFY(insertPatient(p));
        QVERIFY(saveReport(kPatient, QStringLiteral("20240101000000"), "first"));
        QVERIFY(saveReport(kPatient, QStringLiteral("20240102000000"), "second"));
        QVERIFY(saveReport(kOther, QStringLiteral("20240103000000"), "other's"));
    }
    void cleanup() { m_dir.reset(); }

    // Deleted, listed, restored in one step: everything is as before, nothing left in the trash.
    void deletedThenRestoredComesBackWhole_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("gone"); // files no longer in ./reports while deleted
        QTest::newRow("report") << "report" << QStringList{QStringLiteral("20240101000000-Name.docx")};
        QTest::newRow("patient") << "patient" << QStringList{};
    }
    void deletedThenRestoredComesBackWhole() {
        QFETCH(QString, kind);
        QFETCH(QStringList, gone);
        const QStringList before = everything();
        const TrashOutcome deleted = kind == QLatin1String("report")
                                         ? trashReport(QStringLiteral("20240101000000"), kPatient, kNow)
                                         : trashPatient(kPatient, kNow);
        QCOMPARE(deleted, TrashOutcome::Done);
        for (const QString& name : gone) {
            QVERIFY(!QFileInfo::exists(QStringLiteral("reports/") + name));
        }
        QVERIFY(everything() != before);
        const std::optional<QList<TrashEntry>> entries = trashEntries();
        QVERIFY(entries && entries->size() == 1);
        QCOMPARE(entries->first().kind, kind);
        QCOMPARE(entries->first().label, QStringLiteral("Wang"));
        QCOMPARE(entries->first().reports, gone.size());
        // A start meanwhile leaves the trash alone (no document is taken for an orphan).
        QCOMPARE(settleTrash(kNow, 30), 0);
        QVERIFY(recoverReports().recovered.isEmpty());

        QCOMPARE(restoreFromTrash(entries->first().id), TrashOutcome::Done);
        QCOMPARE(everything(), before);
        QVERIFY(trashEntries()->isEmpty());
        QVERIFY(QDir(QString::fromLatin1(TRASH_DIR))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    }

    // A document that cannot move stops the deletion with nothing changed; documents moved for
    // a deletion whose rows were never committed (a crash) are put back at the next start.
    void interruptedDeletionIsUndone() {
        const QStringList before = everything();
        {
            QFile blocker(QString::fromLatin1(TRASH_DIR)); // the trash folder's place is taken
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QCOMPARE(trashReport(QStringLiteral("20240101000000"), kPatient, kNow), TrashOutcome::DocumentLocked);
        QVERIFY(QFile::remove(QString::fromLatin1(TRASH_DIR)));
        QCOMPARE(everything(), before);

        const QString folder = QString::fromLatin1(TRASH_DIR) + QStringLiteral("/20240506070809000-report-x");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::rename(QStringLiteral("reports/20240101000000-Name.docx"),
                              folder + QStringLiteral("/20240101000000-Name.docx")));
        QCOMPARE(settleTrash(kNow, 30), 0);
        QVERIFY(recoverReports().recovered.isEmpty());
        QCOMPARE(everything(), before);
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A backup holds the recently deleted too: restored into an empty folder, the entry still
    // comes back whole.
    void backupKeepsTheTrash() {
        const QStringList before = everything();
        QCOMPARE(trashReport(QStringLiteral("20240101000000"), kPatient, kNow), TrashOutcome::Done);
        const BackupResult made = makeBackup(QStringLiteral("out"), kNow);
        QVERIFY2(made.ok, qPrintable(made.error));
        QCOMPARE(made.documents, 3); // two reports and the deleted one
        closeDB();
        WorkingDir empty;
        empty.atLeave(closeDB);
        QVERIFY(restoreBackup(made.archive, kNow).ok);
        QVERIFY(initDB([] { return SettingRead(QStringLiteral("pw")); }));
        QCOMPARE(restoreFromTrash(trashEntries()->first().id), TrashOutcome::Done);
        QCOMPARE(everything(), before);
    }

    // Entries older than the kept days go at a start, with their documents; newer ones stay.
    void oldEntriesArePurged() {
        QCOMPARE(trashReport(QStringLiteral("20240101000000"), kPatient, kNow.addDays(-31)),
                 TrashOutcome::Done);
        QCOMPARE(trashReport(QStringLiteral("20240102000000"), kPatient, kNow.addDays(-29)),
                 TrashOutcome::Done);
        QCOMPARE(settleTrash(kNow, 30), 1);
        const std::optional<QList<TrashEntry>> left = trashEntries();
        QVERIFY(left && left->size() == 1);
        QCOMPARE(left->first().sn, QStringLiteral("20240102000000"));
        QCOMPARE(QDir(QString::fromLatin1(TRASH_DIR)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTrash)
#include "test_trash.moc"
