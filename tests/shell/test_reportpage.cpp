// The report page in the real main window, on a real database in a temporary working
// directory: storing a result, the history list, the refusals and failures, the paths of
// preview and printing, and deletion. Downloads here are results handed to the page directly;
// the device itself is in test_reportpage_e2e.

#include "base/durable.h"
#include "base/text.h"
#include "config/config.h"
#include "devicefakes.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "report/myreport.h"
#include "report/pdfconvert.h"
#include "scriptedchooser.h"
#include "shell/documentview.h"
#include "shell/printchoice.h"
#include "shell/printer.h"
#include "shell/reportmessages.h"
#include "shell/trashpage.h"
#include "store/reports.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

// Drives a whole main window through its buttons and slots, then checks the boxes it put up, the
// database rows, the files under reports and the widgets. init builds the working directory, the
// window, the box answerer and two patients, and cleanup takes them down in reverse. A download
// runs in a worker thread that waits until the test hands it a result, so a test can act while one
// is under way. Tests that need another view, printer or chooser reopen the window with other
// parts on the same database. Taking the boxes also empties the list, so setup steps end with a
// take whose result is dropped.
Q_DECLARE_METATYPE(tavlin::DownloadFailure)
Q_DECLARE_METATYPE(tavlin::PrintOrder)

using namespace tavlin;
using namespace tavlin::test;

namespace {

const QString kUserA = QStringLiteral("230301101530");
// The "stored date unreadable" row of patientNotLoaded_data spells this id out in its SQL text, so
// the two must change together.
const QString kUserB = QStringLiteral("230302111111");

// A worker that delivers what the test tells it, when the test says so.
class ScriptedWorker final : public ComThread {
public:
    // The base class wants a port factory. The run below opens no port, so the factory just has to
    // satisfy the constructor.
    explicit ScriptedWorker(QObject* parent)
        : ComThread([] { return std::make_unique<NoPorts>(); }, parent) {}
    // The thread must have ended before this destructor returns: run reads m_release, m_code and
    // m_data, which are destroyed right after it, and Qt aborts the program when a running QThread
    // is destroyed. The loop in run looks for the interruption every 5 ms, so the wait is short
    // even if nothing was delivered.
    ~ScriptedWorker() override {
        requestInterruption();
        wait();
    }
    ScriptedWorker(const ScriptedWorker&) = delete;
    ScriptedWorker& operator=(const ScriptedWorker&) = delete;

    // Called from the test's thread while run polls in its own. The order matters: code and data
    // are written first and the atomic flag last, so once run sees the flag it also sees both
    // values, and they need no lock. A worker delivers once, because run ends after its signal.
    void deliver(int code, const RawData& data) {
        m_code = code;
        m_data = data;
        m_release = true;
    }

protected:
    void run() override {
        while (!m_release && !isInterruptionRequested()) {
            msleep(5);
        }
        // The loop also ends on an interruption, so the flag is looked at again. A worker stopped
        // before its delivery emits nothing, and oneDownloadAtATime relies on that when it stops a
        // running download.
        if (m_release) {
            emit _signal_new_package(m_code, m_data);
        }
    }

private:
    std::atomic<bool> m_release{false};
    int m_code = 0;
    RawData m_data;
};

// Remembers what the page asked the view to show.
class RecordingView final : public DocumentView {
public:
    using DocumentView::DocumentView;
    // Just logged: m_path keeps the last opened path, so documentPath still answers it after a
    // clear.
    void clearDocument() override { calls << QStringLiteral("clear"); }
    void openDocument(const QString& path) override {
        calls << QStringLiteral("open ") + path;
        m_path = path;
    }
    [[nodiscard]] QString documentPath() const override { return m_path; }
    QStringList calls;

private:
    QString m_path;
};

// Takes the order and stays silent: it emits neither printed nor printFailed. The page therefore
// remains in its waiting state until the test emits the outcome itself, which lets a test look at
// the page between sending and answering.
class RecordingPrinter final : public DocumentPrinter {
public:
    void print(const QString& path, const PrintOrder& order) override {
        sent << path;
        printers << order.printer;
    }
    QStringList sent;
    QStringList printers;
};

} // namespace

class ReportPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingDir> m_dir;
    // Declared after m_dir, so that the window is destroyed before the directory it works in, even
    // where cleanup has not run.
    std::unique_ptr<m_window> m_w;
    std::unique_ptr<ModalAnswerer> m_boxes;
    int m_workersMade = 0;
    // Read by the factory in parts() each time a download starts, not when the window is opened. A
    // test can therefore switch between the scripted and the real worker in the middle of its run,
    // as oneDownloadAtATime does.
    bool m_realWorker = false;

    m_window& w() { return *m_w; }

    // The pages' outside parts here: no test talks to a device (the results are the test's,
    // or the worker finds no port), and LibreOffice is the end-to-end test's: a PDF is made
    // by nobody, or found cached.
    ShellParts parts() {
        ShellParts made;
        // The factory hands back a raw pointer and passes the parent on, so the worker is owned
        // through Qt's parent and child tree. The count goes up for both kinds of worker, which
        // lets a test prove that a refused download made none.
        made.makeDownloadWorker = [this](QObject* parent) -> ComThread* {
            ++m_workersMade;
            if (m_realWorker) {
                return new ComThread([] { return std::make_unique<NoPorts>(); }, parent);
            }
            return new ScriptedWorker(parent);
        };
        made.officeProgram = QString();
        return made;
    }

    // A fresh window on the same working directory, with other parts.
    void reopen(const ShellParts& parts) {
        // The old window has to go first. The assignment alone would open the new one while the
        // old one still lives, and for a moment two windows would work on the same directory and
        // database. The patients inserted by init are still there afterwards, and so is the box
        // answerer.
        m_w.reset();
        m_w = openMainWindow(parts);
    }

    // Patient A shown on the report page.
    void openReportPage(const QString& userid = kUserA) {
        // The page takes its patient from the current one, so the id is set before the button's
        // slot is called. Calling this again for the same patient reloads the page, which drops
        // the chosen report and reads a changed name anew.
        w().patientPages().current().set(userid);
        w().btnReportWin();
        QCOMPARE(w().form().tabWidget->currentIndex(), int(PageReport));
    }

    // Null when the running worker is the plain ComThread made under m_realWorker. deliver checks
    // for this, so a test with the real worker has to wait for the end of the download by itself.
    ScriptedWorker* worker() { return dynamic_cast<ScriptedWorker*>(w().device_thread()); }

    // The running download delivers `flag` and `data`; back when the page has handled it.
    void deliver(int flag, const RawData& data) {
        QVERIFY(worker() != nullptr);
        worker()->deliver(flag, data);
        // The result is emitted in the worker's thread and needs a turning event loop to reach the
        // page. QTRY_VERIFY keeps the loop going until the page is done, where a plain QVERIFY
        // would look too early.
        QTRY_VERIFY(!w().reportPage().downloading());
    }

    // A download for the patient on the page whose result is `flag` and `data`.
    void download(int flag, const RawData& data) {
        // Needs a page with a loaded patient. Without one the page refuses, no worker is made, and
        // deliver fails at its first check. A test that wants to do something during the download
        // calls btnReadNewReport and deliver separately.
        w().btnReadNewReport();
        deliver(flag, data);
    }

    QStringList reportFiles() const {
        // Hidden files are listed too, so a leftover whose name starts with a dot also counts as
        // something that stayed behind. A folder that does not exist gives an empty list.
        return QDir(m_dir->file(QStringLiteral("reports"))).entryList(QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase() { useProgramCatalogs(); } // the _data functions look texts up too

    // Qt Test calls this before each test function and again before each row of its data, all on
    // one test object. That is why the counter and the switch are set back here, and why every row
    // starts with its own directory and database.
    void init() {
        m_dir = reportWorkingDir();
        QVERIFY(m_dir->ready());
        m_workersMade = 0;
        m_realWorker = false;
        m_w = openMainWindow(parts());
        m_boxes = std::make_unique<ModalAnswerer>();
        QVERIFY(insertPatient(samplePatient(kUserA, QStringLiteral("Alice Li"))));
        // The second patient shows what has to stay apart: her own history list, a page moved on
        // to her during a download, and a report of hers with the same number as one being
        // deleted.
        QVERIFY(insertPatient(samplePatient(kUserB, QStringLiteral("Bea"))));
    }

    // The reverse of init, and run after a failed test as well. The directory goes last, since the
    // window works on files inside it.
    void cleanup() {
        m_boxes.reset();
        m_w.reset();
        m_dir.reset();
    }

    // The boxes are taken once, at the end, so the empty list also covers the first press: with
    // nobody chosen the page stays away without a message.
    void opensThePatient() {
        w().btnReportWin(); // nobody chosen: the page stays
        QCOMPARE(w().form().tabWidget->currentIndex(), int(PageNew));
        openReportPage();
        QCOMPARE(w().form().lineEdit_Report_ID_5->text(), kUserA);
        QCOMPARE(w().form().lineEdit_Info_Name_5->text(), QStringLiteral("Alice Li"));
        QCOMPARE(w().form().comboBox_Info_Sex_5->currentText(), _("女"));
        QCOMPARE(w().form().dateEdit_Info_CheckDate_5->date(), QDate(2023, 5, 7));
        QCOMPARE(w().form().dateEdit_Info_Deliver_5->date(), QDate(2023, 3, 1));
        QVERIFY(w().form().qplaintextedit_Info_NoteInfo_5->isReadOnly());
        QCOMPARE(w().form().tableWidget_History->columnCount(), 5);
        QVERIFY(m_boxes->take().isEmpty());
    }

    // The scheme follows the abdominal series' length; the score is written as the report
    // writes decimals.
    void storesNewReport_data() {
        // 700 and 701 samples are the two sides of the limit between the schemes. The totals 0.0
        // and 100.0 show that the decimal is kept, where a plain number conversion would write "0"
        // and "100".
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("score");
        QTest::newRow("fast at 700") << 700 << 54.2 << QStringLiteral("快速肌电评估")
                                     << QStringLiteral("54.2");
        QTest::newRow("standard at 701")
            << 701 << 0.0 << QStringLiteral("标准肌电评估") << QStringLiteral("0.0");
        QTest::newRow("standard 1500")
            << 1500 << 100.0 << QStringLiteral("标准肌电评估") << QStringLiteral("100.0");
    }
    void storesNewReport() {
        QFETCH(int, samples);
        QFETCH(double, total);
        QFETCH(QString, project);
        QFETCH(QString, score);
        openReportPage();
        download(0, tracedRecord(samples, total));

        const QList<Box> boxes = m_boxes->take();
        // Comparing boxes leaves the detail out: the expected box is built from the message alone,
        // while the real one also carries the patient and the new report's number. The detail is
        // therefore checked by itself below.
        QCOMPARE(boxes, QList<Box>{informationBox(_("新报告保存成功!"))});
        // Each row comes as userid, sn, reportdate, filepath, project, score. The other tests
        // index into it by these positions, so row[1] is the report's number and row[3] its
        // document.
        const QList<QStringList> rows = reportRows();
        QCOMPARE(rows.size(), 1);
        const QStringList& row = rows.first();
        // The message names the patient and the report.
        QVERIFY2(boxes.first().detail.contains(QStringLiteral("Alice Li")) &&
                     boxes.first().detail.contains(kUserA) && boxes.first().detail.contains(row[1]),
                 qPrintable(boxes.first().detail));
        QCOMPARE(row[0], kUserA);
        // Number and date depend on the moment of the test, so their shape is checked and not
        // their value: 14 digits such as 20230507093015, and a date such as 2023/05/07 09:30:16.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{14}$")).match(row[1]).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(row[2])
                    .hasMatch());
        QCOMPARE(row[3], QStringLiteral("./reports/%1-Alice Li.docx").arg(row[1]));
        // The stored path is relative and starts with "./". It resolves here because the process's
        // current directory is the temporary working directory. Tests that need the full path cut
        // the first two characters and join the rest to m_dir.
        QVERIFY(QFileInfo(row[3]).isFile());
        QCOMPARE(row[4], project);
        QCOMPARE(row[5], score);
        // Every cell through the catalog: the stored scheme shows translated.
        QCOMPARE(historyRow(w(), 0), (QStringList{_("1"), row[1], row[2], _(project), score}));
        // Keeps the comparison above honest: without a catalog entry the translated text would
        // equal the stored one, and a list that shows the stored scheme untranslated would pass
        // too.
        QVERIFY(_(project) != project);
        // The new report is chosen, so that Preview shows it at once.
        QCOMPARE(w().curr_report_sn(), row[1]);
        QCOMPARE(w().form().tableWidget_History->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(w().form().tableWidget_History->selectionModel()->selectedRows().first().row(), 0);
        QVERIFY(w().form().pushButton_Report_Read->isEnabled());
        QVERIFY(w().form().label_Report_Progress->isHidden());
    }

    // Codes above 0 show the worker's message under "错误提示", under it what the operator can do
    // about the failure, and store nothing.
    void failedDownloadStoresNothing_data() {
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("message");
        QTest::addColumn<DownloadFailure>("failure");
        QTest::addColumn<QString>("says"); // a word the operator acts on
        const QString failed = _("下载数据失败");
        QTest::newRow("no device") << 1 << failed << DownloadFailure::NoDevice
                                   << QStringLiteral("/dev/ttyTEST");
        QTest::newRow("no permission")
            << 1 << failed << DownloadFailure::NoPermission << QStringLiteral("dialout");
        QTest::newRow("port busy") << 1 << failed << DownloadFailure::PortBusy
                                   << QStringLiteral("/dev/ttyTEST");
        // An empty word is contained in every text, so for these rows the check of says proves
        // nothing. They rest on the comparison with downloadFailureText and on the detail not
        // being empty.
        QTest::newRow("no answer") << 1 << failed << DownloadFailure::NoAnswer << QString();
        QTest::newRow("refused") << 1 << failed << DownloadFailure::Refused << QString();
        QTest::newRow("broke off") << 1 << failed << DownloadFailure::BrokeOff << QString();
        QTest::newRow("no data") << 2 << _("设备无数据") << DownloadFailure::NoData << QString();
    }
    void failedDownloadStoresNothing() {
        QFETCH(int, flag);
        QFETCH(QString, message);
        QFETCH(DownloadFailure, failure);
        QFETCH(QString, says);
        // The port's name is set before the page opens and the download starts, because the detail
        // for a device not found or a busy port has to name it.
        set_com_port(QStringLiteral("/dev/ttyTEST"));
        openReportPage();
        // The record is complete and the same one that other tests store successfully. If nothing
        // is stored here, it is the flag that prevents it and not a lack of data.
        RawData data = tracedRecord(700, 50.0);
        data.msg = message;
        data.failure = failure;
        download(flag, data);
        const QList<Box> boxes = m_boxes->take();
        QCOMPARE(boxes, QList<Box>{warningBox(message, _("错误提示"))});
        QCOMPARE(boxes.first().detail, downloadFailureText(failure, QStringLiteral("/dev/ttyTEST")));
        QVERIFY(!boxes.first().detail.isEmpty());
        QVERIFY2(boxes.first().detail.contains(says), qPrintable(boxes.first().detail));
        QVERIFY(reportRows().isEmpty());
        QVERIFY(reportFiles().isEmpty());
    }

    // While a download runs the page says how far it is and the read button stays grey; the
    // texts go when the result has been handled.
    void downloadProgress() {
        openReportPage();
        w().btnReadNewReport();
        QVERIFY(!w().form().pushButton_Report_Read->isEnabled());
        QVERIFY(!w().form().label_Report_Progress->isHidden());
        QCOMPARE(w().form().label_Report_Progress->text(), _("正在查找设备…"));
        DownloadProgress receiving;
        receiving.stage = DownloadProgress::Stage::Receiving;
        receiving.receivedBytes = 12345;
        receiving.elapsedMs = 2100;
        receiving.limitMs = 6000;
        // The test emits the progress in the worker's name while the worker itself goes on
        // waiting. The download thus stays open for as long as the checks need, with exactly these
        // figures on the page.
        emit worker()->_signal_progress(receiving);
        QTRY_VERIFY(w().form().label_Report_Progress->text().contains(QStringLiteral("12345")));
        // Among the values sent, the digit 6 occurs in the limit of 6000 ms alone, not in 12345 or
        // 2100, so finding it shows that the limit is in the text. The bar counts in milliseconds:
        // 2100 of 6000.
        QVERIFY(w().form().label_Report_Progress->text().contains(QStringLiteral("6")));
        QCOMPARE(w().form().progressBar_Report_Download->maximum(), 6000);
        QCOMPARE(w().form().progressBar_Report_Download->value(), 2100);
        QVERIFY(!w().form().pushButton_Report_Read->isEnabled());
        deliver(2, RawData{.msg = _("设备无数据"), .failure = DownloadFailure::NoData});
        m_boxes->take();
        QVERIFY(w().form().label_Report_Progress->isHidden());
        QVERIFY(w().form().progressBar_Report_Download->isHidden());
        QVERIFY(w().form().pushButton_Report_Read->isEnabled());
    }

    // A report that cannot be made or whose row cannot be written is a warning, never silence;
    // nothing of it stays, its document neither.
    void reportNotStored_data() {
        QTest::addColumn<QString>("breakage");
        QTest::newRow("template missing") << QStringLiteral("template");
        QTest::newRow("report table gone") << QStringLiteral("table");
    }
    void reportNotStored() {
        QFETCH(QString, breakage);
        openReportPage();
        // The two breakages hit different stages. Without the template no document can be made.
        // Without the table the document may already exist when the row fails, so it has to be
        // taken away again. Both happen after the page has opened, so that the opening itself
        // succeeds.
        if (breakage == QLatin1String("template")) {
            QVERIFY(QFile::remove(m_dir->file(_("TAVLINTemplate.docx")))); // the template of the language
        } else {
            QVERIFY(UpdateDB(QStringLiteral("DROP TABLE report")));
        }
        download(0, tracedRecord(700, 50.0));
        QCOMPARE(m_boxes->take(), QList<Box>{warningBox(_("保存报告失败!"))});
        QCOMPARE(reportFiles().size(), 0);
        // One query over the three tables that a stored report also writes to, so a row left in
        // any of them shows. The expected value is an optional holding false; an empty optional
        // would not equal it and would fail the test.
        QCOMPARE(anyRow(QStringLiteral("SELECT 1 FROM report_score UNION ALL SELECT 1 FROM report_recording "
                                       "UNION ALL SELECT 1 FROM audit WHERE action = 'report-made'")),
                 std::optional<bool>(false));
        // In the other case the report table was dropped by the test, so there is nothing to read
        // the rows from.
        if (breakage == QLatin1String("template")) {
            QVERIFY(reportRows().isEmpty());
        }
    }

    // The result belongs to the patient the download was started for, even when the page has
    // moved on to another patient or was left meanwhile.
    void resultStaysWithItsPatient_data() {
        QTest::addColumn<bool>("leavePage");
        QTest::newRow("other patient pressed on the page") << false;
        QTest::newRow("page left through 退出") << true;
    }
    void resultStaysWithItsPatient() {
        QFETCH(bool, leavePage);
        openReportPage(kUserA);
        // The scripted worker holds the result back until deliver below, so the page has surely
        // moved on before the result arrives.
        w().btnReadNewReport();
        QVERIFY(!w().form().pushButton_Report_Read->isEnabled()); // busy until the result is handled
        if (leavePage) {
            w().form().pushButton_Report_Quit->click();
            QVERIFY(w().curr_userid().isEmpty());
        } else {
            openReportPage(kUserB);
        }
        deliver(0, tracedRecord(700, 50.0));
        QCOMPARE(m_boxes->take(), QList<Box>{informationBox(_("新报告保存成功!"))});
        const QList<QStringList> rows = reportRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], kUserA);
        QVERIFY(rows[0][3].endsWith(QStringLiteral("-Alice Li.docx")));
        // The list is the one of the patient the page shows: B's (none), or still A's.
        QCOMPARE(w().form().tableWidget_History->rowCount(), leavePage ? 1 : 0);
        QVERIFY(w().form().pushButton_Report_Read->isEnabled());
    }

    // One worker at a time; the real worker's failure reaches the user; at the end a running
    // download is stopped and nothing of it is stored.
    void oneDownloadAtATime() {
        openReportPage();
        w().btnReadNewReport();
        w().form().pushButton_Report_Read->click(); // disabled: no effect
        // Calls the slot directly, past the grey button. The click above is stopped by the
        // disabled widget, while this call has to be refused by the page itself, and the count of
        // 1 covers both.
        w().btnReadNewReport();
        QCOMPARE(m_workersMade, 1);
        deliver(2, RawData{.msg = _("设备无数据"), .failure = DownloadFailure::NoData});
        QCOMPARE(m_boxes->take(), QList<Box>{warningBox(_("设备无数据"), _("错误提示"))});

        m_realWorker = true;
        w().btnReadNewReport();
        QCOMPARE(m_workersMade, 2);
        // deliver cannot be used here, since worker() is null for the real one. With no port to
        // find, the worker ends by itself with its own failure, and the loop waits for the page to
        // handle it.
        QTRY_VERIFY(!w().reportPage().downloading());
        QCOMPARE(m_boxes->take(), QList<Box>{warningBox(_("下载数据失败"), _("错误提示"))});

        m_realWorker = false;
        w().btnReadNewReport();
        // Followed through a guarded pointer, because the page owns the thread. The check right
        // after stopDownload lets no event loop run in between, so the thread has to be finished
        // by the time that call returns.
        QPointer<ComThread> running = w().device_thread();
        QVERIFY(running->isRunning());
        w().stopDownload();
        QVERIFY(running->isFinished());
        QVERIFY(w().form().pushButton_Report_Read->isEnabled());
        // Gives a result that might still be queued the chance to arrive. Without this turn of the
        // event loop the two checks below would pass simply because nothing had been handled yet.
        QTest::qWait(50);
        QVERIFY(m_boxes->take().isEmpty());
        QVERIFY(reportRows().isEmpty());
    }

    // A patient the page cannot read leaves empty boxes, no list, and refuses to read a report.
    void patientNotLoaded_data() {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<Box>("shown");
        // Two ways to fail: with the table gone no record is found, while in the second row the
        // record exists but its date, written with hyphens, cannot be read. The second therefore
        // shows a shorter message.
        QTest::newRow("patient table gone")
            << QStringLiteral("DROP TABLE customer") << warningBox(_("系统异常！ 未找到当前ID的记录！"));
        QTest::newRow("stored date unreadable")
            << QStringLiteral("UPDATE customer SET deliverdate = '2023-03-01' WHERE userid = '230302111111'")
            << warningBox(QStringLiteral("系统异常！"));
    }
    void patientNotLoaded() {
        QFETCH(QString, breakage);
        QFETCH(Box, shown);
        // Patient A gets a report, which is listed and chosen before anything is broken. The empty
        // boxes, the empty list and the empty report number later on then prove that the page
        // cleared itself, and not that it had never been filled.
        QVERIFY(
            UpdateDB(QStringLiteral("INSERT INTO report (userid, sn, reportdate, filepath, project, score) "
                                    "VALUES (?, '20230507093015', '', '', '', '')"),
                     {kUserA}));
        openReportPage(kUserA);
        QCOMPARE(w().form().tableWidget_History->rowCount(), 1);
        w().clkHistoryTableClieked(0, 0);
        QVERIFY(UpdateDB(breakage));
        w().patientPages().current().set(kUserB);
        w().btnReportWin();
        QCOMPARE(m_boxes->take(), QList<Box>{shown});
        QVERIFY(w().form().lineEdit_Report_ID_5->text().isEmpty());
        QVERIFY(w().form().lineEdit_Info_Name_5->text().isEmpty());
        QCOMPARE(w().form().tableWidget_History->rowCount(), 0);
        QVERIFY(w().curr_report_sn().isEmpty());
        // The refusal comes before any worker is made, so the count stays 0. Its message is the
        // one about the missing record in both rows, whatever the page said when it opened.
        w().btnReadNewReport();
        QCOMPARE(m_workersMade, 0);
        QCOMPARE(m_boxes->take(), QList<Box>{warningBox(_("系统异常！ 未找到当前ID的记录！"))});
    }

    void historyNewestFirst() {
        // Inserted as 2023, 2024, 2022, so that neither the order of insertion nor its reverse
        // gives the expected 2024, 2023, 2022. Each date is one second later than its number, or
        // differs from it, so a cell filled from the wrong column is noticed where both are
        // compared.
        const QList<QStringList> stored{{"20230507093015", "2023/05/07 09:30:16", "快速肌电评估", "61.5"},
                                        {"20240101000000", "2024/01/01 00:00:01", "标准肌电评估", "74.7"},
                                        {"20221231235959", "2022/12/31 23:59:59", "快速肌电评估", "0.0"}};
        for (const QStringList& r : stored) {
            QVERIFY(UpdateDB(
                QStringLiteral("INSERT INTO report (userid, sn, reportdate, filepath, project, score) "
                               "VALUES (?, ?, ?, 'path', ?, ?)"),
                {kUserA, r[0], r[1], r[2], r[3]}));
        }
        // Newer than all of patient A's reports, so it would head the list if the patient were not
        // part of the query. The count of 3 shows that it is left out.
        QVERIFY(UpdateDB(QStringLiteral("INSERT INTO report (userid, sn) VALUES (?, '20250101000000')"),
                         {kUserB}));
        openReportPage();
        QCOMPARE(w().form().tableWidget_History->rowCount(), 3);
        QCOMPARE(historyRow(w(), 0),
                 (QStringList{_("1"), "20240101000000", "2024/01/01 00:00:01", _("标准肌电评估"), "74.7"}));
        QCOMPARE(historyRow(w(), 1)[1], QStringLiteral("20230507093015"));
        QCOMPARE(historyRow(w(), 2)[0], _("3"));
        QCOMPARE(historyRow(w(), 2)[1], QStringLiteral("20221231235959"));
        // Row 1 of the list is the report inserted first. A lookup by insertion order would answer
        // 20240101000000 here instead of 20230507093015.
        w().form().tableWidget_History->selectRow(1);
        w().clkHistoryTableClieked(1, 3);
        QCOMPARE(w().curr_report_sn(), QStringLiteral("20230507093015"));
        QVERIFY(saveScreenshot(w(), QStringLiteral("reportpage-history.png")));
    }

    void nothingChosen_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("preview") << QStringLiteral("preview") << _("请选择需要预览的报告!");
        QTest::newRow("print") << QStringLiteral("print") << _("请选择需要打印的报告!");
        QTest::newRow("delete") << QStringLiteral("delete") << _("请选择需要删除的报告!");
    }
    void nothingChosen() {
        QFETCH(QString, button);
        QFETCH(QString, message);
        openReportPage();
        download(0, tracedRecord(700, 50.0));
        m_boxes->take();
        // A stored report is chosen at once, so the page is opened again to drop the choice. The
        // list still holds one report, which shows that the message is about nothing being chosen
        // and not about an empty list.
        w().btnReportWin(); // reopened: nothing chosen
        if (button == QLatin1String("preview")) {
            w().form().pushButton_Report_Preview->click();
        } else if (button == QLatin1String("print")) {
            w().form().pushButton_Preview_Print->click();
        } else {
            w().form().pushButton_Report_Delete->click();
        }
        QCOMPARE(m_boxes->take(), QList<Box>{informationBox(message)});
        QCOMPARE(w().form().tabWidget->currentIndex(), int(PageReport));
        QCOMPARE(reportRows().size(), 1);
    }

    // Preview and printing look for the document where it was written: the working directory.
    void previewAndPrintFindTheDocument() {
        RecordingView* view = nullptr;
        RecordingPrinter* printer = nullptr;
        ShellParts recording = parts();
        // The page takes the view from this factory, and the test keeps a plain pointer to look
        // into it. The pointer is good as long as the window lives, so it must not be used after
        // another reopen. The same holds for the printer below.
        recording.makeDocumentView = [&view](PdfConverter&, QWidget* parent) {
            view = new RecordingView(parent);
            return view;
        };
        recording.makePrinter = [&printer](PdfConverter&) {
            printer = new RecordingPrinter;
            return printer;
        };
        auto chooser = std::make_shared<ScriptedChooser>();
        chooser->printerNames = {QStringLiteral("Office")};
        chooser->order = PrintOrder{.printer = QStringLiteral("Office")};
        recording.printChooser = chooser;
        reopen(recording);
        QVERIFY(view != nullptr && printer != nullptr);
        openReportPage();
        download(0, tracedRecord(700, 50.0));
        m_boxes->take();
        w().clkHistoryTableClieked(0, 1);
        const QString expected =
            QDir(m_dir->path()).absoluteFilePath(reportRows().first()[3].mid(2)); // without "./"
        QVERIFY(QFileInfo(expected).isFile());

        w().form().pushButton_Report_Preview->click();
        QCOMPARE(w().form().tabWidget->currentIndex(), int(PagePreview));
        // The whole list is compared: the view is cleared once, and this comes before the new path
        // is opened, so the previous document is gone before the next one appears.
        QCOMPARE(view->calls, (QStringList{QStringLiteral("clear"), QStringLiteral("open ") + expected}));
        QVERIFY(m_boxes->take().isEmpty()); // the zoom hint is the view's, after its first page

        w().form().pushButton_Preview_Print->click();
        QCOMPARE(printer->sent, QStringList{expected});
        QCOMPARE(printer->printers, QStringList{QStringLiteral("Office")});
        QVERIFY(m_boxes->take().isEmpty()); // the outcome shows when the printer answers
        QVERIFY(!w().form().pushButton_Preview_Print->isEnabled());
        // Answers in the printer's place. Until then the print button is grey and no box is shown;
        // the signal brings both the message with the printer's name and the button back.
        emit printer->printed(expected);
        QCOMPARE(m_boxes->take(),
                 QList<Box>{informationBox(fmt(_("报告已发送到打印机 {0}。"), QStringLiteral("Office")))});
        QVERIFY(w().form().pushButton_Preview_Print->isEnabled());
    }

    // The cached PDF counts only while it carries the document's modification time.
    void pdfCacheFollowsTheDocument_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("current");
        QTest::newRow("untouched") << QString() << true;
        QTest::newRow("document rewritten") << QStringLiteral("document") << false;
        QTest::newRow("PDF empty") << QStringLiteral("empty") << false;
        QTest::newRow("PDF gone") << QStringLiteral("gone") << false;
        QTest::newRow("document gone") << QStringLiteral("document gone") << false;
    }
    void pdfCacheFollowsTheDocument() {
        QFETCH(QString, change);
        QFETCH(bool, current);
        const QString docx = m_dir->file(QStringLiteral("reports/1-x.docx"));
        const QString pdf = pdfCachePath(docx);
        QCOMPARE(pdf, m_dir->file(QStringLiteral("reports/1-x.pdf")));
        // A minute in the past, so that a later write to the document gives it a clearly different
        // time, even where the file system keeps coarse times.
        const QDateTime made = QDateTime::currentDateTime().addSecs(-60);
        for (const QString& path : {docx, pdf}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // In the "empty" row the PDF has no content but carries the right time, so its size
            // alone has to rule it out.
            file.write(change == QLatin1String("empty") && path == pdf ? "" : "x");
            // The buffer is written out before the time is set. Otherwise closing the file would
            // write the data afterwards and move the modification time to now.
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(made, QFileDevice::FileModificationTime));
        }
        if (change == QLatin1String("document")) {
            QFile file(docx);
            QVERIFY(file.open(QIODevice::Append));
            file.write("y");
        } else if (change == QLatin1String("gone")) {
            QVERIFY(removeCachedPdf(docx));
        } else if (change == QLatin1String("document gone")) {
            QVERIFY(QFile::remove(docx));
        }
        QCOMPARE(hasCurrentPdf(docx), current);
    }

    // A conversion that cannot be made ends in one failure, logged, and leaves no PDF behind.
    void conversionFails_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("documentThere");
        QTest::newRow("no LibreOffice") << QString() << true;
        // This program starts and ends with a failure, while the next row's cannot be started at
        // all. In both cases, as with no program or no document, the caller has to see the same
        // single failure.
        QTest::newRow("LibreOffice fails") << QStringLiteral("/bin/false") << true;
        QTest::newRow("program not found") << QStringLiteral("/nonexistent/soffice") << true;
        QTest::newRow("document missing") << QStringLiteral("/bin/false") << false;
    }
    void conversionFails() {
        QFETCH(QString, program);
        QFETCH(bool, documentThere);
        LogCapture errors;
        const QString docx = m_dir->file(QStringLiteral("reports/2-y.docx"));
        if (documentThere) {
            QFile file(docx);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not really a document");
        }
        PdfConverter converter(program);
        // Both spies are in place before the request, since a conversion that cannot even begin
        // may report its failure before request returns.
        QSignalSpy ready(&converter, &PdfConverter::ready);
        QSignalSpy failed(&converter, &PdfConverter::failed);
        converter.request(docx);
        QTRY_VERIFY(!converter.busy());
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), docx);
        QCOMPARE(ready.size(), 0);
        QVERIFY(!QFileInfo::exists(pdfCachePath(docx)));
        // One failure was counted above, so this asks for exactly one log entry: the failure is
        // neither swallowed nor logged twice.
        QCOMPARE(errors.errors().size(), failed.size());
    }

    // A document that is not where it is looked up: the view says so (no hint), and a print
    // says so before any dialog.
    void missingDocument() {
        LogCapture errors;
        openReportPage();
        download(0, tracedRecord(700, 50.0));
        m_boxes->take();
        w().clkHistoryTableClieked(0, 1);
        QVERIFY(QFile::remove(reportRows().first()[3]));
        // parts() leaves the view's factory unset, so this is the program's real view and its
        // state can be asked directly.
        auto* view = qobject_cast<PdfDocumentView*>(&w().reportPage().view());
        QVERIFY(view != nullptr);
        QSignalSpy failed(view, &DocumentView::documentFailed);
        w().form().pushButton_Report_Preview->click();
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(view->state(), PdfDocumentView::State::Missing);
        QCOMPARE(view->pageCount(), 0);
        QVERIFY(!view->loading());
        QVERIFY(m_boxes->take().isEmpty());

        w().form().pushButton_Preview_Print->click();
        QCOMPARE(m_boxes->take(), QList<Box>{warningBox(fmt(_("找不到报告文件：{0}"),
                                                            QFileInfo(reportRows().first()[3]).fileName()))});
    }

    // The operator's choice handed to CUPS's command (a stand-in script here) or written to a PDF
    // file, and the outcome on the screen, whatever it is.
    void printing_data() {
        QTest::addColumn<QString>("command");       // "ok", "fails", "none"
        QTest::addColumn<QStringList>("printers");  // what CUPS offers
        QTest::addColumn<bool>("dialogAnswers");    // the print dialog (or save dialog) is not cancelled
        QTest::addColumn<PrintOrder>("order");      // the print dialog's answer
        QTest::addColumn<QStringList>("lpOptions"); // before "-t"; empty: lp not run
        QTest::addColumn<QList<Box>>("shown");
        QTest::addColumn<QString>("detail"); // in the last box's detail
        QTest::addColumn<QString>("logged"); // in the one ERROR entry; empty: none
        const QStringList office{QStringLiteral("Office"), QStringLiteral("PDF")};
        const PrintOrder toOffice{
            .printer = QStringLiteral("Office"), .copies = 2, .firstPage = 1, .lastPage = 1};
        // One empty option stands for "lp is run with nothing before -t", whereas an empty list
        // stands for "lp is not run". The empty entry is filtered out before the arguments are
        // compared.
        QTest::newRow("default printer")
            << "ok" << office << true << PrintOrder{} << QStringList{QString()}
            << QList<Box>{informationBox(fmt(_("报告已发送到打印机 {0}。"), _("默认打印机")))}
            << fmt(_("份数：{0}"), QStringLiteral("1")) << QString();
        // Two copies become "-n 2", and first and last page 1 become "-P 1-1".
        QTest::newRow("chosen printer, copies and pages")
            << "ok" << office << true << toOffice << QStringList{"-d", "Office", "-n", "2", "-P", "1-1"}
            << QList<Box>{informationBox(fmt(_("报告已发送到打印机 {0}。"), QStringLiteral("Office")))}
            << fmt(_("页码：{0} 至 {1}"), QStringLiteral("1"), QStringLiteral("1")) << QString();
        QTest::newRow("dialog cancelled") << "ok" << office << false << PrintOrder{} << QStringList{}
                                          << QList<Box>{} << QString() << QString();
        // The options are listed for this row, but the failing script writes down no arguments, so
        // they are not compared. What counts is that the script's own error text reaches both the
        // box and the log.
        QTest::newRow("printer refuses")
            << "fails" << office << true << toOffice << QStringList{"-d", "Office", "-n", "2", "-P", "1-1"}
            << QList<Box>{warningBox(_("报告没有打印。"))} << QStringLiteral("no default destination")
            << QStringLiteral("no default destination");
        QTest::newRow("no command installed")
            << "none" << office << true << PrintOrder{} << QStringList{}
            << QList<Box>{warningBox(_("报告没有打印。"))} << QStringLiteral("cups-client")
            << QStringLiteral("no printing command");
        QTest::newRow("no printer: saved as PDF file")
            << "none" << QStringList{} << true << PrintOrder{} << QStringList{}
            << QList<Box>{warningBox(_("没有找到打印机。")), informationBox(_("报告已保存为PDF文件。"))}
            << QStringLiteral("saved.pdf") << QString();
        QTest::newRow("no printer: save cancelled")
            << "none" << QStringList{} << false << PrintOrder{} << QStringList{}
            << QList<Box>{warningBox(_("没有找到打印机。"))} << QString() << QString();
    }
    void printing() {
        QFETCH(QString, command);
        QFETCH(QStringList, printers);
        QFETCH(bool, dialogAnswers);
        QFETCH(PrintOrder, order);
        QFETCH(QStringList, lpOptions);
        QFETCH(QList<Box>, shown);
        QFETCH(QString, detail);
        QFETCH(QString, logged);
        LogCapture errors;
        const QString lp = m_dir->file(QStringLiteral("lp"));
        QFile script(lp);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The working script writes its arguments, one to a line, into a file named after itself
        // with ".args" added, here lp.args. The other one complains on the error output and ends
        // with 1. Whether lp.args exists therefore tells whether the good script was run.
        script.write(command == QLatin1String("ok")
                         ? "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                         : "#!/bin/sh\necho 'lp: Error - no default destination available.' >&2\nexit 1\n");
        // Closed before use, so that the text is on disk and nothing holds the file open for
        // writing when it is started.
        script.close();
        QVERIFY(
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString saved = m_dir->file(QStringLiteral("saved.pdf"));
        auto chooser = std::make_shared<ScriptedChooser>();
        chooser->printerNames = printers;
        // Cancelling looks different for the two dialogs: the print dialog answers with no order,
        // the save dialog with an empty file name.
        chooser->order = dialogAnswers ? std::optional(order) : std::nullopt;
        chooser->file = dialogAnswers ? saved : QString();
        ShellParts withLp = parts();
        withLp.makePrinter = [&command, &lp](PdfConverter& converter) {
            return new CupsPrinter(converter, command == QLatin1String("none") ? QString() : lp);
        };
        withLp.printChooser = chooser;
        reopen(withLp);
        DocumentPrinter* printer = &w().reportPage().printer();

        openReportPage();
        download(0, tracedRecord(700, 50.0));
        m_boxes->take();
        const QString docx = QFileInfo(reportRows().first()[3]).absoluteFilePath();
        QFile pdf(pdfCachePath(docx));
        QVERIFY(pdf.open(QIODevice::ReadWrite));
        pdf.write("%PDF-1.4 stand-in");
        QVERIFY(pdf.flush());
        // The PDF gets the document's own modification time, which makes it count as current.
        // Printing then goes straight to the command without a conversion, for which these parts
        // name no program.
        QVERIFY(pdf.setFileTime(QFileInfo(docx).lastModified(), QFileDevice::FileModificationTime));
        pdf.close();
        QVERIFY(hasCurrentPdf(docx));
        errors.clear();

        QSignalSpy done(printer, &DocumentPrinter::printed);
        QSignalSpy failed(printer, &DocumentPrinter::printFailed);
        w().form().pushButton_Preview_Print->click(); // the new report is chosen
        const bool sent = dialogAnswers;
        if (sent) {
            // Exactly one outcome in all, of either kind. Saving to a PDF file ends in the printed
            // signal as well. After a cancelled dialog there is no signal to wait for, so the
            // other branch lets some time pass and checks that none came.
            QTRY_COMPARE(done.size() + failed.size(), 1);
        } else {
            QTest::qWait(50);
            QCOMPARE(done.size() + failed.size(), 0);
        }
        QVERIFY(w().form().pushButton_Preview_Print->isEnabled());
        const QList<Box> boxes = m_boxes->take();
        QCOMPARE(boxes, shown);
        if (!detail.isEmpty()) {
            QVERIFY2(boxes.last().detail.contains(detail), qPrintable(boxes.last().detail));
        }
        // The dialog is told the pages of the PDF (a stand-in here, which poppler cannot read).
        if (!printers.isEmpty()) {
            QCOMPARE(chooser->asked,
                     QStringList{QStringLiteral("print %1 0").arg(QFileInfo(docx).completeBaseName())});
        }
        QFile args(lp + QStringLiteral(".args"));
        if (!lpOptions.isEmpty() && command == QLatin1String("ok")) {
            QVERIFY(args.open(QIODevice::ReadOnly));
            // The pattern matches any text with at least one character and so drops the empty
            // entry of the default printer row. For the chosen printer the full list is -d,
            // Office, -n, 2, -P, 1-1, -t, the document's file name and the path of the PDF.
            QStringList expected = lpOptions.filter(QRegularExpression(QStringLiteral(".")));
            expected << QStringLiteral("-t") << QFileInfo(docx).fileName() << pdfCachePath(docx);
            QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts), expected);
        } else {
            QVERIFY(!args.exists());
        }
        // The file is there in one case alone: no printer was found and the save dialog was
        // answered. Its content below has to be the cached PDF, byte for byte.
        QCOMPARE(QFileInfo::exists(saved), printers.isEmpty() && dialogAnswers);
        if (QFileInfo::exists(saved)) {
            QFile file(saved);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("%PDF-1.4 stand-in"));
        }
        if (logged.isEmpty()) {
            QVERIFY(errors.errors().isEmpty());
        } else {
            QCOMPARE(errors.errors().size(), 1);
            QVERIFY2(errors.errors().first().contains(logged), qPrintable(errors.errors().first()));
            // The document's path carries the patient's name; the log names the report number.
            QVERIFY2(!errors.errors().first().contains(QStringLiteral("Alice Li")),
                     qPrintable(errors.errors().first()));
            // The part before the first hyphen of the file name is the report's number:
            // "20240101000000-Alice Li.docx" gives "20240101000000".
            QVERIFY(
                errors.errors().first().contains(QFileInfo(docx).fileName().section(QLatin1Char('-'), 0, 0)));
        }
    }

    // Qt's own print dialog over CUPS: cancelled, nothing is ordered.
    void printDialogCancelled() {
        PrintChooser chooser;
        // Set up before the call, because choosePrint does not come back until the dialog is
        // closed. The callback closes it from within.
        whenShown<QPrintDialog>([](QPrintDialog* dialog) { dialog->reject(); });
        QVERIFY(!chooser.choosePrint(&w(), QStringLiteral("report"), 1).has_value());
    }

    // Deleting takes the row of this patient and its document, or, when the document cannot
    // go, neither.
    // The highlighted report is the one acted on, however it was highlighted: pressed with the
    // mouse, then moved with the keys, Preview, Print and Delete act on the report now shown
    // highlighted, never on the one pressed before.
    void highlightedReportIsActedOn_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("preview") << QStringLiteral("preview");
        QTest::newRow("print") << QStringLiteral("print");
        QTest::newRow("delete") << QStringLiteral("delete");
    }
    void highlightedReportIsActedOn() {
        QFETCH(QString, action);
        RecordingView* view = nullptr;
        RecordingPrinter* printer = nullptr;
        ShellParts recording = parts();
        recording.makeDocumentView = [&view](PdfConverter&, QWidget* parent) {
            view = new RecordingView(parent);
            return view;
        };
        recording.makePrinter = [&printer](PdfConverter&) {
            printer = new RecordingPrinter;
            return printer;
        };
        auto chooser = std::make_shared<ScriptedChooser>();
        chooser->printerNames = {QStringLiteral("Office")};
        chooser->order = PrintOrder{.printer = QStringLiteral("Office")};
        recording.printChooser = chooser;
        reopen(recording);
        const QStringList numbers{QStringLiteral("20240103000000"), QStringLiteral("20240102000000"),
                                  QStringLiteral("20240101000000")}; // as listed, newest first
        QString error;
        for (const QString& sn : numbers) {
            const QString filepath = QStringLiteral("./reports/%1-Alice Li.docx").arg(sn);
            QVERIFY(writeNewFile(filepath, sn.toLatin1(), &error));
            QVERIFY(insertReport({kUserA, sn, QStringLiteral("2024/01/01 00:00:00"), filepath,
                                  QStringLiteral("快速肌电评估"), QStringLiteral("1.0")}));
        }
        // The window is shown because this test works with real mouse and key events, which need
        // laid-out rows and the keyboard focus.
        w().show();
        openReportPage();
        QTableWidget* list = w().form().tableWidget_History;
        QCOMPARE(list->rowCount(), 3);
        // The click goes to the viewport, since the rectangle of an item is given in the
        // viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0, 1)).center());
        QCOMPARE(w().curr_report_sn(), numbers[0]);
        list->setFocus();
        // Moves the highlight without a click, so a choice that followed mouse presses alone would
        // stay at the first report. The chosen number has to change with the selection.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->selectionModel()->selectedRows().value(0).row(), 1);
        QCOMPARE(w().curr_report_sn(), numbers[1]);
        const QString second =
            QDir(m_dir->path()).absoluteFilePath(QStringLiteral("reports/%1-Alice Li.docx").arg(numbers[1]));

        if (action == QLatin1String("preview")) {
            w().form().pushButton_Report_Preview->click();
            QCOMPARE(view->calls, (QStringList{QStringLiteral("clear"), QStringLiteral("open ") + second}));
        } else if (action == QLatin1String("print")) {
            w().form().pushButton_Preview_Print->click();
            QCOMPARE(printer->sent, QStringList{second});
        } else {
            w().form().pushButton_Report_Delete->click();
            const QList<Box> seen = m_boxes->take();
            // The question must already name the highlighted report. The answerer's setting is
            // left as it is and accepts, so the deletion goes through and the first and third
            // report remain.
            QVERIFY(!seen.isEmpty() && seen.first().text.contains(numbers[1]));
            QStringList left;
            for (const QStringList& row : reportRows()) {
                left << row[1];
            }
            QCOMPARE(left, (QStringList{numbers[0], numbers[2]}));
        }
        // A highlight taken away by the keys leaves no report chosen behind the operator's back.
        list->clearSelection();
        QVERIFY(w().curr_report_sn().isEmpty());
    }

    // A corrected name leaves the patient's earlier reports readable: preview and print open the
    // document the report's row names (under the name it was made with), not one named anew.
    void renamedPatientKeepsReportsReadable() {
        RecordingView* view = nullptr;
        RecordingPrinter* printer = nullptr;
        ShellParts recording = parts();
        recording.makeDocumentView = [&view](PdfConverter&, QWidget* parent) {
            view = new RecordingView(parent);
            return view;
        };
        recording.makePrinter = [&printer](PdfConverter&) {
            printer = new RecordingPrinter;
            return printer;
        };
        auto chooser = std::make_shared<ScriptedChooser>();
        chooser->printerNames = {QStringLiteral("Office")};
        chooser->order = PrintOrder{.printer = QStringLiteral("Office")};
        recording.printChooser = chooser;
        reopen(recording);
        openReportPage();
        download(0, tracedRecord(700, 50.0));
        m_boxes->take();
        const QStringList stored = reportRows().first();
        const QString made = QDir(m_dir->path()).absoluteFilePath(stored[3].mid(2));
        QVERIFY(made.endsWith(QStringLiteral("-Alice Li.docx")));

        Patient renamed = samplePatient(kUserA, QStringLiteral("Alice Lin"));
        // Changes the patient's record alone. The report's row still holds the path with the old
        // name, and the document is not renamed.
        QVERIFY(updatePatient(renamed));
        openReportPage();
        QCOMPARE(w().form().lineEdit_Info_Name_5->text(), QStringLiteral("Alice Lin"));
        w().clkHistoryTableClieked(0, 1);
        // The path has to come from the stored row. One put together from the number and the
        // present name would end in "-Alice Lin.docx", which does not exist.
        QCOMPARE(w().reportPage().documentPath(stored[1]), made);
        w().form().pushButton_Report_Preview->click();
        QCOMPARE(view->calls, (QStringList{QStringLiteral("clear"), QStringLiteral("open ") + made}));
        w().form().pushButton_Preview_Print->click();
        QCOMPARE(printer->sent, QStringList{made});
        QVERIFY(m_boxes->take().isEmpty());
    }

    void deleteReport_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("document"); // "present", "missing", "stuck"
        QTest::addColumn<bool>("rowGone");
        QTest::addColumn<Box>("result");
        QTest::addColumn<bool>("listRefreshed"); // the patient list refreshed under the shown page
        QTest::newRow("confirmed") << true << "present" << true << informationBox(_("删除报告成功!"))
                                   << false;
        QTest::newRow("confirmed after a list refresh")
            << true << "present" << true << informationBox(_("删除报告成功!")) << true;
        // An empty box as the result means that nothing follows the question.
        QTest::newRow("cancelled") << false << "present" << false << Box{} << false;
        QTest::newRow("document already gone")
            << true << "missing" << true << informationBox(_("删除报告成功!")) << false;
        QTest::newRow("document cannot be removed")
            << true << "stuck" << false << warningBox(_("报告文件无法删除，报告未删除!")) << false;
    }
    void deleteReport() {
        QFETCH(bool, confirm);
        QFETCH(QString, document);
        QFETCH(bool, rowGone);
        QFETCH(Box, result);
        QFETCH(bool, listRefreshed);
        openReportPage();
        download(0, tracedRecord(700, 50.0));
        m_boxes->take();
        const QStringList stored = reportRows().first();
        const QString sn = stored[1];
        const QString docx = QDir(m_dir->path()).absoluteFilePath(stored[3].mid(2));
        // The same number for another patient (a clock set back): untouched by the deletion.
        QVERIFY(UpdateDB(QStringLiteral("INSERT INTO report (userid, sn, filepath) VALUES (?, ?, ?)"),
                         {kUserB, sn, stored[3]}));
        // An empty file is enough here, as the test asks just whether the cached PDF goes together
        // with the row or stays with it.
        QFile(pdfCachePath(docx)).open(QIODevice::WriteOnly);
        if (document == QLatin1String("missing")) {
            QVERIFY(QFile::remove(docx));
        } else if (document == QLatin1String("stuck")) {
            // Something in the way of the document's removal (into the recently deleted).
            QFile blocker(QFileInfo(docx).dir().filePath(QStringLiteral("trash")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        w().clkHistoryTableClieked(0, 1);
        if (listRefreshed) {
            // Refreshing the patient list empties the current patient while the page still shows
            // its report. The deletion has to go by the patient on the page, or it would find no
            // row.
            w().btnQuery();
            QVERIFY(w().curr_userid().isEmpty());
        }
        m_boxes->acceptConfirmation = confirm;
        // The question names the report, its patient and its date.
        QList<Box> expected{Box{QMessageBox::NoIcon, QString(),
                                fmt(_("确定要删除患者 {1} 于 {2} 的报告 {0} 吗？"), sn,
                                    w().form().lineEdit_Info_Name_5->text(), historyRow(w(), 0).value(2)) +
                                    keptForDaysNote()}};
        // If the date cell were empty, the expected question would lack the date too and the
        // comparison would still hold.
        QVERIFY(!historyRow(w(), 0).value(2).isEmpty());
        w().form().pushButton_Report_Delete->click();
        if (!result.text.isEmpty()) {
            expected << result;
        }
        QList<Box> seen = m_boxes->take();
        if (!seen.isEmpty()) {
            // The expected question has no title, so the real one is blanked and left unchecked.
            // The box after it is compared with its title.
            seen.first().title.clear();
        }
        QCOMPARE(seen, expected);

        const QList<QStringList> rows = reportRows();
        QCOMPARE(rows.size(), rowGone ? 1 : 2);
        QCOMPARE(rows.last()[0], rowGone ? kUserB : kUserB);
        QCOMPARE(rows.first()[0], rowGone ? kUserB : kUserA);
        QCOMPARE(QFileInfo::exists(docx), document != QLatin1String("missing") && !rowGone);
        // The cached PDF follows the row and not the document: it goes even when the document was
        // already missing, and stays when the deletion was cancelled or could not be done.
        QCOMPARE(QFileInfo::exists(pdfCachePath(docx)), !rowGone);
        QCOMPARE(w().form().tableWidget_History->rowCount(), rowGone ? 0 : 1);
    }
};

// Makes the main function with a QApplication, which the widgets need. The include after it brings
// in the generated meta-object code, since the class with Q_OBJECT is defined in a source file and
// not in a header.
QTEST_MAIN(ReportPageTest)
#include "test_reportpage.moc"
