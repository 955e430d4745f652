// Backup and restore from the settings menu of the real main window, offscreen: the folder and
// archive choices and the restart are answered by the test, the boxes by the answerer.
#include "base/durable.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "shell/backuppage.h"
#include "shell/trashpage.h"
#include "store/audit.h"
#include "store/backup.h"
#include "store/reports.h"
#include "store/trash.h"
#include "ui_trashpage.h"

#include <QtTest>

using namespace tavlin;
using tavlin::test::ModalAnswerer;

namespace {

const QString kPatient = QStringLiteral("230301101530");

bool saveReport(const QString& sn, const QByteArray& bytes) {
    const QString path = QStringLiteral("./reports/%1-Name.docx").arg(sn);
    QString error;
    return writeNewFile(path, bytes, &error) &&
           insertReport({kPatient, sn, QStringLiteral("2024/01/01 00:00:00"), path, QStringLiteral("p"),
                         QStringLiteral("1")});
}

QStringList archivesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("tavlin-backup-*.zip")}, QDir::Files);
}

// The rows of the patient, every column.
QList<QVariantList> patientRows() {
    QList<QVariantList> rows;
    std::optional<ResultSet> result = selectPatient(kPatient);
    while (result && result->next() == ResultSet::Read::Row) {
        rows << result->row();
    }
    return rows;
}

// The audit entries of the open store as "action account userid sn detail", oldest first.
QStringList auditLines() {
    QStringList lines;
    for (const AuditEntry& e : readAudit({}).value_or(QVector<AuditEntry>())) {
        lines << QStringList{e.action, e.account, e.userid, e.sn, e.detail}.join(QLatin1Char(' '));
    }
    return lines;
}

} // namespace

class TestBackupPage : public QObject {
    Q_OBJECT

    std::unique_ptr<test::WorkingDir> m_dir;
    std::unique_ptr<m_window> m_win;
    int m_restarts = 0;

private slots:
    void init() {
        m_dir = test::reportWorkingDir();
        QVERIFY(m_dir->ready());
        m_win = test::openMainWindow();
        m_restarts = 0;
        setAuditAccount(QStringLiteral("li"));
        m_win->backupPage().setFolderChooser([](QWidget*) { return QStringLiteral("chosen"); });
        m_win->backupPage().setRestarter([this] { ++m_restarts; });
        QVERIFY(saveReport(QStringLiteral("20230101000000"), "first document"));
    }
    void cleanup() {
        setAuditAccount({});
        m_win.reset();
        m_dir.reset();
    }

    // Backup from the menu, then restore of that archive after more work: the data is the
    // archive's, the program is restarted once, and the replaced data is kept aside.
    void backUpThenRestore() {
        QSignalSpy made(&m_win->backupPage(), &BackupPage::backupMade);
        {
            ModalAnswerer answerer;
            m_win->btnBackup();
            QCOMPARE(answerer.boxes().size(), 1);
            QVERIFY(answerer.boxes().first().text.startsWith(QStringLiteral("Backup made and checked")));
        }
        const QStringList archives = archivesIn(QStringLiteral("chosen"));
        QCOMPARE(archives.size(), 1);
        QCOMPARE(made.size(), 1);
        QCOMPARE(auditLines(), QStringList{QStringLiteral("backup li   ") + archives.first()});
        QVERIFY(saveReport(QStringLiteral("20230202000000"), "second document"));
        QCOMPARE(test::reportRows().size(), 2);

        const QString archive = QDir(QStringLiteral("chosen")).absoluteFilePath(archives.first());
        m_win->backupPage().setArchiveChooser([archive](QWidget*) { return archive; });
        {
            ModalAnswerer answerer;
            m_win->btnRestore();
            QCOMPARE(m_restarts, 1);
        }
        // The restore is in the data restored, which the program goes on with; the store is
        // left closed for the restart.
        QVERIFY(!isDBOpen());
        QVERIFY(openStore(databaseConfig(), {}).ok);
        QCOMPARE(auditLines(), QStringList{QStringLiteral("restore li   ") + archives.first()});
        QCOMPARE(test::reportRows().size(), 1);
        QVERIFY(!QFileInfo::exists(QStringLiteral("reports/20230202000000-Name.docx")));
        const QStringList aside =
            QDir(QString::fromLatin1(RESTORED_ASIDE_DIR)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QFileInfo::exists(QStringLiteral("%1/%2/reports/20230202000000-Name.docx")
                                      .arg(QString::fromLatin1(RESTORED_ASIDE_DIR), aside.first())));
    }

    // An archive that does not check: a warning, no restart, and the window goes on with the
    // store open on the data as it was.
    void damagedArchiveIsRefused() {
        QFile bad(QStringLiteral("tavlin-backup-20240101-000000.zip"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("PK not really");
        bad.close();
        const QString archive = QFileInfo(bad).absoluteFilePath();
        m_win->backupPage().setArchiveChooser([archive](QWidget*) { return archive; });
        ModalAnswerer answerer;
        m_win->btnRestore();
        QCOMPARE(m_restarts, 0);
        QCOMPARE(answerer.boxes().last(),
                 test::warningBox(QStringLiteral("The restore failed; the current data is unchanged.")));
        QVERIFY(isDBOpen());
        QCOMPARE(test::reportRows().size(), 1);
        QVERIFY(auditLines().isEmpty());
    }

    // A deleted report or patient listed on the recently deleted page comes back with one
    // action, in the audit trail under the account; the delete confirmations say how long it is
    // kept.
    void recentlyDeletedRestoredFromThePage_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("number"); // as listed
        QTest::addColumn<QString>("entry");  // in the audit trail
        QTest::newRow("report") << "report"
                                << "20230101000000"
                                << "report-restored li 230301101530 20230101000000 ";
        QTest::newRow("patient") << "patient"
                                 << "230301101530"
                                 << "patient-restored li 230301101530  ";
    }
    void recentlyDeletedRestoredFromThePage() {
        QFETCH(QString, kind);
        QFETCH(QString, number);
        QFETCH(QString, entry);
        QVERIFY(keptForDaysNote().contains(QStringLiteral("30 days")));
        QVERIFY(insertPatient(test::samplePatient(kPatient, QStringLiteral("Wang"))));
        const QList<QStringList> before = test::reportRows();
        const QList<QVariantList> patient = patientRows();
        QCOMPARE(patient.size(), 1);
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(kind == QLatin1String("report")
                     ? trashReport(QStringLiteral("20230101000000"), kPatient, now)
                     : trashPatient(kPatient, now),
                 TrashOutcome::Done);
        TrashPage& page = m_win->trashPage();
        QSignalSpy restored(&page, &TrashPage::restored);
        m_win->btnTrashWin();
        QTableWidget* table = page.form().tableWidget_Trash;
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 2)->text(), number);
        table->setCurrentCell(0, 0);
        ModalAnswerer answerer;
        page.form().pushButton_Trash_Restore->click();
        QCOMPARE(answerer.boxes().last(), test::informationBox(QStringLiteral("Restored!")));
        QCOMPARE(restored.size(), 1);
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(test::reportRows(), before);
        QCOMPARE(patientRows(), patient);
        QFile doc(QStringLiteral("reports/20230101000000-Name.docx"));
        QVERIFY(doc.open(QIODevice::ReadOnly));
        QCOMPARE(doc.readAll(), QByteArray("first document"));
        QCOMPARE(auditLines(), QStringList{entry});
    }

    // The daily backup after the login: one archive in ./backup, none more that day.
    void dailyBackupOncePerDay() {
        m_win->backupPage().dailyBackup();
        m_win->backupPage().dailyBackup();
        const QStringList archives = archivesIn(QString::fromLatin1(BACKUP_DIR));
        QCOMPARE(archives.size(), 1);
        QCOMPARE(auditLines(), QStringList{QStringLiteral("backup li   daily ") + archives.first()});
    }
};

QTEST_MAIN(TestBackupPage)
#include "test_backuppage.moc"
