// Backup and restore from the settings menu of the real main window, offscreen: the folder and
// archive choices and the restart are answered by the test, the boxes by the answerer.
#include "base/durable.h"
#include "config/localsettings.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "shell/backuppage.h"
#include "shell/session.h"
#include "shell/startup.h"
#include "shell/trashpage.h"
#include "store/audit.h"
#include "store/backup.h"
#include "store/reports.h"
#include "store/trash.h"
#include "ui_trashpage.h"

#include <QLockFile>
#include <QPointer>
#include <QtTest>

#include <csignal>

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
    std::unique_ptr<QSignalSpy> m_restarts;

private slots:
    void init() {
        m_dir = test::reportWorkingDir();
        QVERIFY(m_dir->ready());
        m_win = test::openMainWindow();
        // Backing up and restoring are an administrator's.
        setCurrentSession({1, QStringLiteral("li"), Role::Administrator});
        setAuditAccount(QStringLiteral("li"));
        m_win->backupPage().setFolderChooser([](QWidget*) { return QStringLiteral("chosen"); });
        m_restarts = std::make_unique<QSignalSpy>(&m_win->backupPage(), &BackupPage::restartNeeded);
        QVERIFY(saveReport(QStringLiteral("20230101000000"), "first document"));
    }
    void cleanup() {
        setAuditAccount({});
        setCurrentSession({});
        cancelRestart();
        m_restarts.reset();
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
            QCOMPARE(m_restarts->size(), 1);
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

    // With no store open, a page's save is a failure the operator sees, not silence.
    void closedStoreIsAFailureShown() {
        closeDB();
        m_win->btnNewUser();
        m_win->form().lineEdit_Info_Name->setText(QStringLiteral("Wang"));
        m_win->form().lineEdit_Info_Age->setText(QStringLiteral("29"));
        ModalAnswerer answerer;
        m_win->btnUserInfoNewSave();
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first(),
                 test::warningBox(QStringLiteral("The database is not open; nothing was saved. Start the "
                                                 "program again.")));
    }

    // An administrator chooses the daily backup folder on the backup page; the choice is kept
    // (settings.ini), what a killed backup left there goes, and the day's backup goes there.
    // An operator gets no dialog.
    void dailyFolderChosenOnThePage() {
        const QString daily = QDir::current().absoluteFilePath(QStringLiteral("daily"));
        const QString leftover = QStringLiteral("daily/.tavlin-backup-Ab12Cd");
        QVERIFY(QDir().mkpath(leftover));
        QFile part(leftover + QStringLiteral("/archive.zip"));
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.close();
        m_win->backupPage().setFolderChooser([daily](QWidget*) { return daily; });
        const auto pressInDialog = [](const QStringList& buttons) {
            auto* poll = new QTimer(qApp);
            connect(poll, &QTimer::timeout, poll, [poll, buttons] {
                QWidget* modal = QApplication::activeModalWidget();
                if (modal == nullptr || modal->objectName() != QLatin1String("Dialog_BackupSettings")) {
                    return;
                }
                poll->deleteLater();
                poll->stop();
                for (const QString& name : buttons) {
                    modal->findChild<QPushButton*>(name)->click();
                }
            });
            poll->start(20);
            return poll;
        };

        setCurrentSession({1, QStringLiteral("li"), Role::Administrator});
        QPointer<QTimer> poll = pressInDialog({QStringLiteral("pushButton_BackupSettings_Choose"),
                                               QStringLiteral("pushButton_BackupSettings_Save")});
        {
            ModalAnswerer answerer;
            m_win->btnBackupFolder();
            QCOMPARE(answerer.shown(),
                     QStringList{QStringLiteral("information:Daily backups are saved to:\n") +
                                 QDir::toNativeSeparators(daily)});
        }
        QVERIFY(!poll);
        QCOMPARE(chosenBackupFolder().value, std::optional<QString>(daily));
        QVERIFY(!QFileInfo::exists(leftover));
        m_win->backupPage().dailyBackup();
        QCOMPARE(archivesIn(daily).size(), 1);
        QVERIFY(archivesIn(QString::fromLatin1(BACKUP_DIR)).isEmpty());

        // Back to the default: the choice goes.
        poll = pressInDialog({QStringLiteral("pushButton_BackupSettings_Default"),
                              QStringLiteral("pushButton_BackupSettings_Save")});
        {
            ModalAnswerer answerer;
            m_win->btnBackupFolder();
        }
        QCOMPARE(chosenBackupFolder().value, std::nullopt);
        QCOMPARE(dailyBackupFolder().source, BackupFolder::Source::Default);

        setCurrentSession({2, QStringLiteral("op"), Role::Operator});
        poll = pressInDialog({QStringLiteral("pushButton_BackupSettings_Choose"),
                              QStringLiteral("pushButton_BackupSettings_Save")});
        m_win->btnBackupFolder();
        QTest::qWait(100);
        QVERIFY(poll); // no dialog came up
        delete poll;
        QCOMPARE(chosenBackupFolder().value, std::nullopt);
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
        QCOMPARE(m_restarts->size(), 0);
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

    // The restore inside the running event loop, as in the program: the window goes at once,
    // without the exit question, on its closed store; the program started anew (the real one)
    // takes the single-instance lock handed over to it. Last: the application has quit after it
    // (Qt shows no more modal boxes in this process).
    void restoreStartsTheProgramAgain() {
        {
            ModalAnswerer answerer;
            m_win->btnBackup();
        }
        const QStringList archives = archivesIn(QStringLiteral("chosen"));
        QCOMPARE(archives.size(), 1);
        const QString archive = QDir(QStringLiteral("chosen")).absoluteFilePath(archives.first());
        m_win->backupPage().setArchiveChooser([archive](QWidget*) { return archive; });
        QLockFile lock(QStringLiteral("tavlin.lock"));
        QVERIFY(lock.tryLock(0));

        ModalAnswerer answerer;
        QTimer::singleShot(0, m_win.get(), [this] { m_win->btnRestore(); });
        QTimer stuck; // a window left open (the fault) ends the loop, and the test fails
        stuck.setSingleShot(true);
        connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        stuck.start(60000);
        QCOMPARE(QApplication::exec(), 0);
        stuck.stop();
        QCOMPARE(answerer.shown(),
                 (QStringList{QStringLiteral("tip:Replace all current data by the backup? The current data "
                                             "is kept in the folder restored-aside, and the program then "
                                             "starts again."),
                              QStringLiteral("information:Restored; the program starts again now.")}));
        QVERIFY(!m_win->isVisible());
        QVERIFY(restartRequested());
        QVERIFY(storeClosed());

        QVERIFY(startAgain(lock, QStringLiteral(TAVLIN_APP_DIR "/tavlin"), {}));
        QVERIFY(!lock.isLocked());
        qint64 started = 0;
        for (int i = 0; i < 1200 && started == 0; ++i) {
            QTest::qWait(50);
            QLockFile taken(QStringLiteral("tavlin.lock"));
            qint64 pid = 0;
            QString host;
            QString app;
            if (taken.getLockInfo(&pid, &host, &app) && pid != QCoreApplication::applicationPid() &&
                ::kill(static_cast<pid_t>(pid), 0) == 0) {
                started = pid;
            }
        }
        QVERIFY2(started != 0, "the program started again did not take the lock");
        ::kill(static_cast<pid_t>(started), SIGKILL);
        for (int i = 0; i < 200 && ::kill(static_cast<pid_t>(started), 0) == 0; ++i) {
            QTest::qWait(50);
        }
    }
};

QTEST_MAIN(TestBackupPage)
#include "test_backuppage.moc"
