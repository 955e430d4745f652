// Backup and restore from the settings menu of the real main window, offscreen: the folder and
// archive choices and the restart are answered by the test, the boxes by the answerer.
#include "base/durable.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "shell/backuppage.h"
#include "shell/trashpage.h"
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
        m_win->backupPage().setFolderChooser([](QWidget*) { return QStringLiteral("chosen"); });
        m_win->backupPage().setRestarter([this] { ++m_restarts; });
        QVERIFY(saveReport(QStringLiteral("20230101000000"), "first document"));
    }
    void cleanup() {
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
        QVERIFY(saveReport(QStringLiteral("20230202000000"), "second document"));
        QCOMPARE(test::reportRows().size(), 2);

        const QString archive = QDir(QStringLiteral("chosen")).absoluteFilePath(archives.first());
        m_win->backupPage().setArchiveChooser([archive](QWidget*) { return archive; });
        {
            ModalAnswerer answerer;
            m_win->btnRestore();
            QCOMPARE(m_restarts, 1);
        }
        QVERIFY(openStore(databaseConfig(), {}).ok);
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
    }

    // A deleted report listed on the recently deleted page comes back with one action, and the
    // delete confirmations say how long it is kept.
    void recentlyDeletedRestoredFromThePage() {
        QVERIFY(keptForDaysNote().contains(QStringLiteral("30 days")));
        const QList<QStringList> before = test::reportRows();
        QCOMPARE(trashReport(QStringLiteral("20230101000000"), kPatient, QDateTime::currentDateTime()),
                 TrashOutcome::Done);
        QVERIFY(test::reportRows().isEmpty());
        TrashPage& page = m_win->trashPage();
        QSignalSpy restored(&page, &TrashPage::restored);
        m_win->btnTrashWin();
        QTableWidget* table = page.form().tableWidget_Trash;
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("20230101000000"));
        table->setCurrentCell(0, 0);
        ModalAnswerer answerer;
        page.form().pushButton_Trash_Restore->click();
        QCOMPARE(answerer.boxes().last(), test::informationBox(QStringLiteral("Restored!")));
        QCOMPARE(restored.size(), 1);
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(test::reportRows(), before);
        QFile doc(QStringLiteral("reports/20230101000000-Name.docx"));
        QVERIFY(doc.open(QIODevice::ReadOnly));
        QCOMPARE(doc.readAll(), QByteArray("first document"));
    }

    // The daily backup after the login: one archive in ./backup, none more that day.
    void dailyBackupOncePerDay() {
        m_win->backupPage().dailyBackup();
        m_win->backupPage().dailyBackup();
        QCOMPARE(archivesIn(QString::fromLatin1(BACKUP_DIR)).size(), 1);
    }
};

QTEST_MAIN(TestBackupPage)
#include "test_backuppage.moc"
