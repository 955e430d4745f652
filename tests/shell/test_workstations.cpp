// The shell of one workstation among several on one server: a private throw-away cluster of
// scripts/pg-cluster, the real main window on it, and psql standing in for the other
// workstation (its rows, changes and deletions). The server is stopped and started again
// under the running window. Skipped without a cluster environment (scripts/test gives one).

#include "base/clock.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "privatecluster.h"
#include "report/pdfconvert.h"
#include "scriptedchooser.h"
#include "shell/documentview.h"
#include "shell/pendingreports.h"
#include "shell/printer.h"
#include "shellfakes.h"
#include "store/documents.h"
#include "store/numbers.h"
#include "store/reports.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>

using namespace tavlin;
using namespace tavlin::test;

namespace {

const QString kUser = QStringLiteral("230301101530");

class RecordingPrinter final : public DocumentPrinter {
public:
    void print(const QString& path, const PrintOrder& /*order*/) override { printed << path; }
    QStringList printed;
};

} // namespace

class WorkstationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateCluster> m_cluster;
    std::unique_ptr<WorkingDir> m_dir;
    std::unique_ptr<m_window> m_w;
    std::unique_ptr<ModalAnswerer> m_boxes;
    ManualClock m_clock{QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0))};
    QPointer<RecordingView> m_view;
    QPointer<RecordingPrinter> m_printer;

    m_window& w() { return *m_w; }

    ShellParts parts() {
        ShellParts made;
        made.clock = &m_clock;
        made.makeDownloadWorker = [](QObject* parent) -> ComThread* {
            return new DeliveringWorker(tracedRecord(), parent);
        };
        made.officeProgram = QString();
        made.makeDocumentView = [this](PdfConverter&, QWidget* parent) -> DocumentView* {
            auto* view = new RecordingView(parent);
            m_view = view;
            return view;
        };
        made.makePrinter = [this](PdfConverter&) -> DocumentPrinter* {
            auto* printer = new RecordingPrinter;
            m_printer = printer;
            return printer;
        };
        // One printer offered, its dialog answered with one copy.
        auto chooser = std::make_shared<ScriptedChooser>();
        chooser->printerNames = {QStringLiteral("clinic")};
        chooser->order = PrintOrder{};
        made.printChooser = chooser;
        return made;
    }

    void openReportPage() {
        w().patientPages().current().set(kUser);
        w().btnReportWin();
        QCOMPARE(w().form().tabWidget->currentIndex(), int(PageReport));
    }

    void download() {
        w().btnReadNewReport();
        QTRY_VERIFY(!w().reportPage().downloading());
    }

    QString unreachableText() const {
        return _("无法连接数据库服务器，请检查网络和服务器后重试。已输入的内容未丢失。");
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariable("TAVLIN_PG_SERVICE").isEmpty()) {
            QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first");
        }
        useProgramCatalogs();
        m_cluster = std::make_unique<PrivateCluster>();
        QVERIFY(m_cluster->start());
    }

    void cleanupTestCase() { m_cluster.reset(); }

    void init() {
        QVERIFY(m_cluster->psql(QStringLiteral("drop table if exists schema_version, customer, report, "
                                               "\"user\", document, numberclaim cascade;")));
        m_dir = reportWorkingDir();
        QVERIFY(m_dir->ready());
        QFile config(m_dir->file(QStringLiteral("config.ini")));
        QVERIFY(config.open(QIODevice::Append));
        config.write("\n[Database]\nDriver = postgresql\nService = " + m_cluster->service().toUtf8() + "\n");
        config.close();
        m_w = openMainWindow(parts());
        QVERIFY(onServer());
        m_boxes = std::make_unique<ModalAnswerer>();
        QVERIFY(insertPatient(samplePatient(kUser, QStringLiteral("Alice Li"))));
    }

    void cleanup() {
        m_boxes.reset();
        m_w.reset();
        m_dir.reset();
    }

    // A report whose document this workstation does not hold (made in another room) is
    // fetched from the server before preview and print; one deleted there is said to be.
    void documentFromAnotherRoom() {
        openReportPage();
        download();
        QCOMPARE(m_boxes->take(), QList<Box>{informationBox(_("新报告保存成功!"))});
        const QList<QStringList> rows = reportRows();
        QCOMPARE(rows.size(), 1);
        const QString sn = rows[0][1];
        const QString local = QDir::cleanPath(m_dir->file(rows[0][3]));
        const std::optional<QByteArray> kept = serverDocument(sn, kUser);
        QVERIFY(kept && kept->startsWith("PK"));
        QVERIFY(QFile::remove(local));

        w().reportPage().choose(0);
        w().btnPreviewReport();
        QCOMPARE(m_boxes->take(), QList<Box>{});
        QCOMPARE(m_view->opened, QStringList{local});
        QFile fetched(local);
        QVERIFY(fetched.open(QIODevice::ReadOnly));
        QCOMPARE(fetched.readAll(), *kept);

        QVERIFY(QFile::remove(local));
        w().btnReportWin();
        w().reportPage().choose(0);
        w().btnPrintReport();
        QCOMPARE(m_printer->printed, QStringList{local});
        QVERIFY(QFile::exists(local));

        // Deleted in the other room: no stale preview, the list follows.
        QVERIFY(m_cluster->psql(QStringLiteral("delete from report where sn = '%1';").arg(sn)));
        w().btnPreviewReport();
        QCOMPARE(m_boxes->take(), QList<Box>{warningBox(_("该报告已在其他工作站删除。"))});
        QCOMPARE(m_view->opened.size(), 1);
        QCOMPARE(w().form().tableWidget_History->rowCount(), 0);
    }

    // The report number is claimed on the server: a number another workstation claimed in
    // this second is not taken, though no file here knows of it.
    void reportNumberClaimedOnServer() {
        const QDateTime start = m_clock.now();
        const QString now = reportNumberAt(start);
        QVERIFY(m_cluster->psql(
            QStringLiteral("insert into numberclaim(kind, value) values('report', '%1');").arg(now)));
        QCOMPARE(
            *m_cluster->psql(QStringLiteral("select count(*) from numberclaim where value = '%1';").arg(now)),
            QStringLiteral("1"));
        openReportPage();
        download();
        const QList<QStringList> rows = reportRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][1], reportNumberAt(start.addSecs(1)));
    }

    // A patient changed or deleted on another workstation while the edit page was open.
    void editAfterAnotherWorkstation() {
        w().patientPages().current().set(kUser);
        w().btnEditUser();
        w().form().lineEdit_Info_Age_2->setText(QStringLiteral("31"));
        QVERIFY(m_cluster->psql(
            QStringLiteral("update customer set name = 'Alice Wu' where userid = '%1';").arg(kUser)));

        // Cancel: nothing stored, the page shows the stored values.
        m_boxes->confirmationAnswers = {false};
        w().btnUserInfoEditSave();
        const QList<Box> asked = m_boxes->take();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].text.contains(QLatin1String("Alice Wu")), qPrintable(asked[0].text));
        QCOMPARE(w().form().lineEdit_Info_Name_2->text(), QStringLiteral("Alice Wu"));
        QCOMPARE(w().form().lineEdit_Info_Age_2->text(), QStringLiteral("29"));
        QCOMPARE(*m_cluster->psql(QStringLiteral("select name || '/' || age from customer;")),
                 QStringLiteral("Alice Wu/29"));

        // Another change meanwhile, then OK: the page's values are stored knowingly.
        w().form().lineEdit_Info_Age_2->setText(QStringLiteral("33"));
        QVERIFY(m_cluster->psql(QStringLiteral("update customer set noteinfo = 'theirs';")));
        m_boxes->confirmationAnswers = {true};
        w().btnUserInfoEditSave();
        QCOMPARE(m_boxes->take().size(), 2); // the question, then the success
        QCOMPARE(
            *m_cluster->psql(QStringLiteral("select name || '/' || age || '/' || noteinfo from customer;")),
            QStringLiteral("Alice Wu/33/note"));

        // Deleted elsewhere: said so, never "updated".
        w().patientPages().current().set(kUser);
        w().btnEditUser();
        QVERIFY(m_cluster->psql(QStringLiteral("delete from customer;")));
        w().btnUserInfoEditSave();
        QCOMPARE(m_boxes->take(), QList<Box>{warningBox(_("该患者已在其他工作站删除，修改未保存。"))});
        QCOMPARE(w().form().tableWidget->rowCount(), 0);
    }

    // The server stops under the running window: each action says it is unreachable once,
    // what was typed stays, a downloaded report waits locally; once the server is back the
    // work goes on and the waiting report is stored.
    void serverAway() {
        openReportPage();
        QVERIFY(m_cluster->control(QStringLiteral("stop")));

        download();
        QCOMPARE(
            m_boxes->take(),
            QList<Box>{warningBox(_("无法连接数据库服务器，新报告已保存在本机，服务器恢复后自动上传。"))});
        const QList<PendingReport> waiting = pendingReports();
        QCOMPARE(waiting.size(), 1);
        QVERIFY(!waiting[0].claimed);
        QVERIFY(QFile::exists(m_dir->file(waiting[0].row.filepath)));

        w().btnNewUser();
        w().form().lineEdit_Info_Name->setText(QStringLiteral("Chen Yu"));
        w().form().lineEdit_Info_Age->setText(QStringLiteral("30"));
        w().form().qplaintextedit_Info_NoteInfo->setPlainText(QStringLiteral("typed offline"));
        QElapsedTimer took;
        took.start();
        w().btnUserInfoNewSave();
        QVERIFY(took.elapsed() < 6000); // within the connect timeout
        QCOMPARE(m_boxes->take(), QList<Box>{warningBox(unreachableText())});
        QCOMPARE(w().form().lineEdit_Info_Name->text(), QStringLiteral("Chen Yu"));
        QCOMPARE(w().form().qplaintextedit_Info_NoteInfo->toPlainText(), QStringLiteral("typed offline"));

        QVERIFY(m_cluster->control(QStringLiteral("start")));
        m_clock.sleepMs(1000);
        w().btnUserInfoNewSave();
        QCOMPARE(m_boxes->take(), QList<Box>{informationBox(_("保存成功！"))});
        QCOMPARE(*m_cluster->psql(QStringLiteral("select count(*) from customer where name = 'Chen Yu';")),
                 QStringLiteral("1"));

        openReportPage();
        QCOMPARE(pendingReports().size(), 0);
        const QList<QStringList> rows = reportRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][1], waiting[0].row.sn);
        QCOMPARE(w().form().tableWidget_History->rowCount(), 1);
        QVERIFY(serverDocument(waiting[0].row.sn, kUser).has_value());
    }
};

QTEST_MAIN(WorkstationsTest)
#include "test_workstations.moc"
