// The road of one download end to end: the real main window on a temporary working directory
// and database, the device simulator on a pseudo-terminal named in config.ini, the report made
// from the installed template, its PDF made by LibreOffice and drawn by poppler, printed to a
// PDF file, and deleted. With TAVLIN_SCREENSHOT_DIR set, the pages are saved there as images.

#include "device/dump.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "report/numbertext.h"
#include "report/pdfconvert.h"
#include "scriptedchooser.h"
#include "shell/documentview.h"
#include "shell/printer.h"
#include "shell/reportmessages.h"
#include "simulator.h"
#include "zipfiles.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>
#include <QtTest>

#include "shell/popplerqt.h"

Q_DECLARE_METATYPE(tavlin::DownloadFailure)

using namespace tavlin;
using namespace tavlin::test;

namespace {

constexpr int kDownloadTimeoutMs = 60000;
constexpr int kConversionTimeoutMs = 180000;

// QSerialPort on the configured port only: whatever serial ports the machine has are not probed.
class ConfiguredPortOnly final : public PortBackend {
public:
    QStringList listPorts() override { return {}; }
    std::unique_ptr<SerialPort> open(const QString& name, qint32 bps, int timeoutMs) override {
        return m_real->open(name, bps, timeoutMs);
    }

private:
    std::unique_ptr<PortBackend> m_real = makeQtSerialBackend();
};

// The record the simulator sends with these options, parsed as the worker parses it.
RawData simulatedRecord(const QStringList& options) {
    QProcess sim;
    sim.start(QStringLiteral(TAVLIN_APP_DIR "/device-sim"),
              options + QStringList{QStringLiteral("--print-dump")});
    sim.waitForFinished(30000);
    RawData record;
    parseDump(sim.readAllStandardOutput(), true, record, nullptr);
    return record;
}

// The first printer CUPS has on a cups-pdf device; empty when there is none (or no scheduler).
QString cupsPdfPrinter() {
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-v")});
    if (!lpstat.waitForFinished(10000) || lpstat.exitCode() != 0) {
        return {};
    }
    // "device for PDF: cups-pdf:/"
    static const QRegularExpression line(QStringLiteral("^device for (\\S+): cups-pdf:"),
                                         QRegularExpression::MultilineOption);
    return line.match(QString::fromLocal8Bit(lpstat.readAllStandardOutput())).captured(1);
}

// pdfinfo's "Key: value" lines of `pdf`.
QMap<QString, QString> pdfInfo(const QString& pdf) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished(30000);
    QMap<QString, QString> fields;
    for (const QString& row : QString::fromLocal8Bit(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const auto colon = row.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            fields.insert(row.left(colon), row.mid(colon + 1).trimmed());
        }
    }
    return fields;
}

void writeConfig(const QString& port) {
    QFile config(QStringLiteral("config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(
        QStringLiteral("[System]\nCOM = %1\ninfo = TAVLIN\n\n[Account]\nInitialPassword = tavlin2026\n")
            .arg(port)
            .toUtf8());
}

} // namespace

class ReportPageEndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingDir> m_dir;
    std::unique_ptr<DeviceSimulator> m_sim;
    std::unique_ptr<m_window> m_w;
    std::unique_ptr<ModalAnswerer> m_boxes;
    std::shared_ptr<ScriptedChooser> m_chooser;
    QStringList m_progressSeen; // the progress texts the page showed during the last read

    m_window& w() { return *m_w; }

    // The simulator, config.ini naming its terminal, and the window started on them.
    void start(const QStringList& simulatorOptions) {
        m_sim = std::make_unique<DeviceSimulator>();
        const QString port = m_sim->start(simulatorOptions);
        QVERIFY2(!port.isEmpty(), qPrintable(m_sim->errors()));
        writeConfig(port);
        ShellParts parts;
        parts.makeDownloadWorker = [](QObject* parent) {
            return new ComThread([] { return std::make_unique<ConfiguredPortOnly>(); }, parent);
        };
        // The print dialog answers "save as PDF file" unless a test says otherwise.
        m_chooser = std::make_shared<ScriptedChooser>();
        m_chooser->printerNames = {QStringLiteral("PDF")};
        m_chooser->order = PrintOrder{.file = printedPdf()};
        parts.printChooser = m_chooser;
        m_w = openMainWindow(parts);
        w().btnQuery();
    }

    QString printedPdf() const { return m_dir->file(QStringLiteral("printed.pdf")); }

    // Through the new-patient page; the patient's row in the list afterwards.
    int createPatient(const QString& name, const QString& age) {
        w().btnNewUser();
        w().form().lineEdit_Info_Name->setText(name);
        w().form().lineEdit_Info_Age->setText(age);
        w().form().dateEdit_Info_CheckDate->setDate(QDate(2023, 5, 7));
        w().form().dateEdit_Info_Deliver->setDate(QDate(2023, 3, 1));
        w().form().pushButton_New_Save->click();
        m_boxes->take();
        w().btnQuery();
        return rowOf(name);
    }

    int rowOf(const QString& name) {
        for (int row = 0; row < w().form().tableWidget->rowCount(); ++row) {
            if (w().form().tableWidget->item(row, 1) &&
                w().form().tableWidget->item(row, 1)->text() == name) {
                return row;
            }
        }
        return -1;
    }

    // A press on the patient's row of the list.
    void pressPatient(int row) {
        QVERIFY(row >= 0);
        emit w().form().tableWidget->cellPressed(row, 0);
    }

    void readReport() {
        m_progressSeen.clear();
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [this] {
            const QLabel* label = w().form().label_Report_Progress;
            if (!label->isHidden() && (m_progressSeen.isEmpty() || m_progressSeen.last() != label->text())) {
                m_progressSeen << label->text();
            }
        });
        sampler.start(5);
        w().form().pushButton_Report_Read->click();
        QVERIFY(w().reportPage().downloading());
        QVERIFY(!w().form().pushButton_Report_Read->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w().reportPage().downloading(), kDownloadTimeoutMs);
        sampler.stop();
        QTRY_VERIFY(w().device_thread() == nullptr || w().device_thread()->isFinished());
        QVERIFY(w().form().pushButton_Report_Read->isEnabled());
    }

    QStringList reportFiles() const {
        return QDir(m_dir->file(QStringLiteral("reports")))
            .entryList({QStringLiteral("*.docx")}, QDir::Files);
    }

    void screenshot(const QString& name) { QVERIFY(saveScreenshot(w(), name)); }

private slots:
    void initTestCase() {
        registerDeviceTypes();
        QVERIFY(QFile::exists(TAVLIN_APP_DIR "/device-sim"));
        QVERIFY2(!defaultOfficeProgram().isEmpty(), "LibreOffice (soffice) is needed for the preview");
    }

    void init() {
        m_dir = reportWorkingDir();
        QVERIFY(m_dir->ready());
        m_boxes = std::make_unique<ModalAnswerer>();
    }

    void cleanup() {
        m_boxes.reset();
        m_w.reset();
        m_sim.reset();
        m_dir.reset();
    }

    // Read, list, find the document, preview, zoom, print and delete.
    void wholeRoad_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("fast") << QStringList{"--scheme", "fast", "--seed", "3"};
        QTest::newRow("standard") << QStringList{"--scheme", "standard", "--seed", "5"};
    }
    void wholeRoad() {
        QFETCH(QStringList, options);
        const RawData expected = simulatedRecord(options);
        QVERIFY(!expected.EMGF.isEmpty());
        // The day's log at every level over the whole road: it must never carry the name.
        std::optional<LogFile> dayLog;
        dayLog.emplace(m_dir->file(log::dailyFileName(QDate::currentDate())));
        start(options);
        pressPatient(createPatient(QStringLiteral("Mia Chen"), QStringLiteral("31")));
        const QString userid = w().curr_userid();
        QCOMPARE(userid.size(), 12);
        w().btnReportWin();
        QCOMPARE(w().form().tabWidget->currentIndex(), int(PageReport));

        readReport();
        const QList<Box> saved = m_boxes->take();
        QCOMPARE(saved, QList<Box>{informationBox(_("新报告保存成功!"))});
        QVERIFY(saved.first().detail.contains(QStringLiteral("Mia Chen")));
        // The page showed the bytes coming in while the simulator sent them.
        const QStringList receiving = m_progressSeen.filter(QRegularExpression(QStringLiteral("\\d{3,}")));
        QVERIFY2(!receiving.isEmpty(), qPrintable(m_progressSeen.join(QStringLiteral(" | "))));
        QVERIFY(w().form().label_Report_Progress->isHidden());
        const QList<QStringList> rows = reportRows();
        QCOMPARE(rows.size(), 1);
        const QString project =
            expected.EMGF.size() <= 700 ? QStringLiteral("快速肌电评估") : QStringLiteral("标准肌电评估");
        QCOMPARE(rows[0][0], userid);
        QCOMPARE(rows[0][4], project);
        QCOMPARE(rows[0][5], formatReal(expected.TS));
        QCOMPARE(historyRow(w(), 0), (QStringList{_("1"), rows[0][1], rows[0][2], _(project), rows[0][5]}));
        screenshot(QStringLiteral("report-page-%1.png").arg(QTest::currentDataTag()));

        // The document under ./reports with the patient's values.
        QCOMPARE(reportFiles(), QStringList{QStringLiteral("%1-Mia Chen.docx").arg(rows[0][1])});
        const std::optional<ZipFiles> docx = readZipFile(rows[0][3]);
        QVERIFY(docx.has_value());
        const QString xml = QString::fromUtf8(entry(*docx, QStringLiteral("word/document.xml")));
        for (const QString& value : {QStringLiteral("Mia Chen"), userid, rows[0][1], formatReal(expected.TS),
                                     formatReal(expected.PA), QStringLiteral("67")}) {
            QVERIFY2(xml.contains(value), qPrintable(value));
        }

        // Preview: the window answers while LibreOffice works, then the pages are there.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);
        QCOMPARE(w().curr_report_sn(), rows[0][1]); // chosen at once: Preview needs no press
        w().form().pushButton_Report_Preview->click();
        QCOMPARE(w().form().tabWidget->currentIndex(), int(PagePreview));
        auto* view = qobject_cast<PdfDocumentView*>(&w().reportPage().view());
        QVERIFY(view != nullptr);
        QVERIFY(view->loading()); // the view says what it does, and no box covers it
        QVERIFY(m_boxes->take().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(view->pagesDrawn() == view->pageCount() && view->pageCount() > 0,
                                 kConversionTimeoutMs);
        // The zoom hint once the first page is up, in the first preview of the window only.
        QTRY_VERIFY(!m_boxes->boxes().isEmpty());
        QCOMPARE(m_boxes->take(), QList<Box>{warningBox(_("如预览报告过小可按住ctrl并使用鼠标滚轮放大"))});
        QVERIFY(ticks > 0);
        QVERIFY(hasCurrentPdf(rows[0][3]));
        screenshot(QStringLiteral("preview-page-%1.png").arg(QTest::currentDataTag()));

        // Ctrl and the wheel enlarge the pages.
        // The pages are on the sheet and the sheet scrolls over all of them.
        auto* page = view->scrollArea()->widget()->findChild<QLabel*>();
        QVERIFY(page->isVisible());
        QVERIFY(!page->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(view->scrollArea()->widget()->rect().contains(page->geometry()));
        const int width = page->width();
        QWheelEvent wheel(QPointF(50, 50),
                          QPointF(view->scrollArea()->viewport()->mapToGlobal(QPoint(50, 50))), QPoint(),
                          QPoint(0, 240), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->scrollArea()->viewport(), &wheel);
        QVERIFY(view->zoom() > 1.0);
        QVERIFY(page->width() > width);

        // "Save as PDF file" in the print dialog: one A4 page with the patient on it.
        const QString printed = printedPdf();
        QSignalSpy done(&w().reportPage().printer(), &DocumentPrinter::printed);
        w().form().pushButton_Preview_Print->click();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kConversionTimeoutMs);
        QCOMPARE(m_boxes->take(), QList<Box>{informationBox(_("报告已保存为PDF文件。"))});
        const QMap<QString, QString> info = pdfInfo(printed);
        QCOMPARE(info.value(QStringLiteral("Pages")), QStringLiteral("1"));
        QVERIFY2(info.value(QStringLiteral("Page size")).contains(QStringLiteral("(A4)")),
                 qPrintable(info.value(QStringLiteral("Page size"))));
        const std::unique_ptr<Poppler::Document> pdf(Poppler::Document::load(printed));
        QVERIFY(pdf != nullptr);
        QCOMPARE(pdf->numPages(), view->pageCount());
        QVERIFY(pdf->page(0)->text(QRectF()).contains(QStringLiteral("Mia Chen")));

        // Delete: the row and the document with its PDF.
        w().btnReportWin();
        w().clkHistoryTableClieked(0, 0);
        w().form().pushButton_Report_Delete->click();
        QCOMPARE(m_boxes->take().last(), informationBox(_("删除报告成功!")));
        QVERIFY(reportRows().isEmpty());
        QVERIFY(reportFiles().isEmpty());
        QVERIFY(!QFileInfo::exists(pdfCachePath(rows[0][3])));
        QCOMPARE(w().form().tableWidget_History->rowCount(), 0);

        const QString logged = dayLog->text();
        dayLog.reset();
        QVERIFY2(logged.contains(rows[0][1]), "the road logs by report number");
        QCOMPARE(
            linesNaming(logged, {QStringLiteral("Mia Chen"), QStringLiteral("Mia"), QStringLiteral("Chen")}),
            QStringList());
    }

    // The operator's road after a name was corrected: two reports read, the name corrected, the
    // older report highlighted with a press and the Down key, and previewed. The preview is that
    // report's (the highlighted one), from the document saved under the name it was made with.
    void renamedPatientPreviewedByKeys() {
        start({QStringLiteral("--scheme"), QStringLiteral("fast"), QStringLiteral("--seed"),
               QStringLiteral("3")});
        pressPatient(createPatient(QStringLiteral("Trash A"), QStringLiteral("29")));
        const QString userid = w().curr_userid();
        w().btnReportWin();
        readReport();
        readReport();
        m_boxes->take();
        QCOMPARE(reportRows().size(), 2);

        std::optional<ResultSet> found = selectPatient(userid);
        QVERIFY(found && found->next() == ResultSet::Read::Row);
        Patient renamed = patientFromRow(found->row());
        found.reset();
        renamed.name = QStringLiteral("Trash Ann");
        QVERIFY(updatePatient(renamed));
        w().btnQuery();
        pressPatient(rowOf(QStringLiteral("Trash Ann")));
        w().btnReportWin();
        QCOMPARE(w().form().lineEdit_Info_Name_5->text(), QStringLiteral("Trash Ann"));

        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        QTableWidget* list = w().form().tableWidget_History;
        QCOMPARE(list->rowCount(), 2);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0, 1)).center());
        QCOMPARE(w().curr_report_sn(), list->item(0, 1)->text());
        QTest::keyClick(list, Qt::Key_Down);
        const QString older = list->item(1, 1)->text();
        QCOMPARE(w().curr_report_sn(), older);
        QString filepath;
        for (const QStringList& row : reportRows()) {
            if (row[1] == older) {
                filepath = row[3];
            }
        }
        QVERIFY(filepath.endsWith(QStringLiteral("-Trash A.docx")));

        w().form().pushButton_Report_Preview->click();
        auto* view = qobject_cast<PdfDocumentView*>(&w().reportPage().view());
        QVERIFY(view != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(view->pagesDrawn() == view->pageCount() && view->pageCount() > 0,
                                 kConversionTimeoutMs);
        QCOMPARE(view->state(), PdfDocumentView::State::Shown);
        QCOMPARE(view->documentPath(), QDir::cleanPath(QDir::current().absoluteFilePath(filepath)));
        const std::unique_ptr<Poppler::Document> pdf(
            Poppler::Document::load(pdfCachePath(view->documentPath())));
        QVERIFY(pdf != nullptr);
        const QString text = pdf->page(0)->text(QRectF());
        QVERIFY(text.contains(older));
        QVERIFY(text.contains(QStringLiteral("Trash A")));
    }

    // Every fault of the device ends in its message and stores nothing.
    void deviceFault_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::addColumn<DownloadFailure>("failure"); // what the operator is told under the message
        const QString failed = QStringLiteral("下载数据失败");
        const QString empty = QStringLiteral("设备无数据");
        QTest::newRow("handshake refused")
            << QStringList{"--handshake-err"} << failed << DownloadFailure::Refused;
        QTest::newRow("silent device") << QStringList{"--silent"} << failed << DownloadFailure::NoAnswer;
        QTest::newRow("read command refused")
            << QStringList{"--refuse-getr"} << failed << DownloadFailure::Refused;
        QTest::newRow("nothing after OK") << QStringList{"--no-dump"} << empty << DownloadFailure::NoData;
        QTest::newRow("only END") << QStringList{"--end-only"} << empty << DownloadFailure::NoData;
        QTest::newRow("truncated dump")
            << QStringList{"--truncate", "5000"} << failed << DownloadFailure::BrokeOff;
        QTest::newRow("corrupt value")
            << QStringList{"--corrupt", "--scheme", "fast"} << failed << DownloadFailure::BrokeOff;
        QTest::newRow("cable pulled")
            << QStringList{"--drop-after", "3000"} << failed << DownloadFailure::BrokeOff;
    }
    void deviceFault() {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QFETCH(DownloadFailure, failure);
        start(options);
        pressPatient(createPatient(QStringLiteral("Ada"), QStringLiteral("30")));
        w().btnReportWin();
        readReport();
        const QList<Box> boxes = m_boxes->take();
        QCOMPARE(boxes, QList<Box>{warningBox(_(message), _("错误提示"))});
        QCOMPARE(boxes.first().detail, downloadFailureText(failure, com_port()));
        QVERIFY(reportRows().isEmpty());
        QVERIFY(reportFiles().isEmpty());
        QCOMPARE(w().form().tableWidget_History->rowCount(), 0);
    }

    // A press on another patient while the download runs: the report still goes to the first.
    void patientSwitchedDuringDownload() {
        start({"--scheme", "standard"});
        QVERIFY(createPatient(QStringLiteral("Bea Wu"), QStringLiteral("33")) >= 0);
        pressPatient(createPatient(QStringLiteral("Ann Ma"), QStringLiteral("28")));
        const QString firstId = w().curr_userid();
        w().btnReportWin();
        w().form().pushButton_Report_Read->click();
        QVERIFY(w().device_thread() && w().device_thread()->isRunning());
        pressPatient(rowOf(QStringLiteral("Bea Wu")));
        QCOMPARE(w().form().lineEdit_Info_Name_5->text(),
                 QStringLiteral("Bea Wu")); // the page follows the list
        QVERIFY(w().curr_userid() != firstId);
        QTRY_VERIFY_WITH_TIMEOUT(!w().reportPage().downloading(), kDownloadTimeoutMs);
        QCOMPARE(m_boxes->take().last(), informationBox(_("新报告保存成功!")));
        const QList<QStringList> rows = reportRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], firstId);
        QVERIFY(rows[0][3].endsWith(QStringLiteral("-Ann Ma.docx")));
        const QString xml = QString::fromUtf8(
            entry(readZipFile(rows[0][3]).value_or(ZipFiles{}), QStringLiteral("word/document.xml")));
        QVERIFY(xml.contains(QStringLiteral("Ann Ma")));
        QVERIFY(xml.contains(firstId));
        QVERIFY(!xml.contains(QStringLiteral("Bea Wu")));
    }

    // Through a real CUPS PDF printer, where the machine has one configured: the operator is
    // told which printer took the report.
    void printsOnCupsPdf() {
        const QString printer = cupsPdfPrinter();
        if (printer.isEmpty()) {
            QSKIP("no CUPS printer on a cups-pdf device is configured here");
        }
        start({"--scheme", "fast", "--seed", "3"});
        pressPatient(createPatient(QStringLiteral("Lena Hu"), QStringLiteral("30")));
        w().btnReportWin();
        readReport();
        m_boxes->take();
        m_chooser->printerNames = {printer};
        m_chooser->order = PrintOrder{.printer = printer};
        w().btnPreviewReport();
        QSignalSpy done(&w().reportPage().printer(), &DocumentPrinter::printed);
        QSignalSpy failed(&w().reportPage().printer(), &DocumentPrinter::printFailed);
        w().form().pushButton_Preview_Print->click();
        QTRY_COMPARE_WITH_TIMEOUT(done.size() + failed.size(), 1, kConversionTimeoutMs);
        QTRY_VERIFY(!m_boxes->boxes().isEmpty());
        const QList<Box> boxes = m_boxes->take();
        QVERIFY(boxes.contains(informationBox(fmt(_("报告已发送到打印机 {0}。"), printer))));
    }

    // Program end during a download: interrupted, waited for, nothing stored, nothing shown.
    void programEndsDuringDownload() {
        start({"--silent"});
        pressPatient(createPatient(QStringLiteral("Eve"), QStringLiteral("35")));
        w().btnReportWin();
        w().form().pushButton_Report_Read->click();
        QPointer<ComThread> worker = w().device_thread();
        QVERIFY(worker && worker->isRunning());
        QTest::qWait(300); // inside the handshake's waits
        w().stopDownload();
        QVERIFY(!worker || worker->isFinished());
        QTest::qWait(100);
        QVERIFY(m_boxes->take().isEmpty());
        QVERIFY(reportRows().isEmpty());
        m_w.reset(); // the window goes with a finished worker
    }
};

QTEST_MAIN(ReportPageEndToEndTest)
#include "test_reportpage_e2e.moc"
