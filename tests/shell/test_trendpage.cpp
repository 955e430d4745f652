// The progress page and what comes with it, in the real main window on a real database in a
// temporary working directory: scores and recording kept with a new report (also through the
// recently deleted), the report made again from its recording, old reports' scores read back from their
// documents, a visit opening its preview, and the exports (report PDF, trend PDF, CSV).

#include "base/i18n.h"
#include "device/recording.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "report/myreport.h"
#include "report/pdfconvert.h"
#include "report/reportcsv.h"
#include "report/reportscores.h"
#include "report/trendchart.h"
#include "shell/documentview.h"
#include "shell/trendpage.h"
#include "shellfakes.h"
#include "store/audit.h"
#include "store/reports.h"
#include "store/scores.h"
#include "store/trash.h"
#include "store/visits.h"
#include "ui_trend.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "shell/popplerqt.h"

using namespace tavlin;
using namespace tavlin::test;

namespace {

const QString kUser = QStringLiteral("230301101530");

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The record of a real dump, `gathered` included, as a download delivers it.
RawData deviceRecord() {
    const std::optional<RawData> record =
        replayRecording(encodeRecording(readFile(QStringLiteral(TAVLIN_TEST_DATA "/device/fast-717.dump"))));
    return record.value_or(RawData{});
}

} // namespace

class TrendPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkingDir> m_dir;
    std::unique_ptr<m_window> m_w;
    std::unique_ptr<ModalAnswerer> m_boxes;
    QPointer<RecordingView> m_view;
    RawData m_record;
    QString m_chosenFile;   // what the save dialog answers
    QString m_remakeChoice; // the button pressed in the question of "make report again"

    m_window& w() { return *m_w; }
    TrendPage& trend() { return w().trendPage(); }

    void openReportPage() {
        w().patientPages().current().set(kUser);
        w().btnReportWin();
        QCOMPARE(w().form().tabWidget->currentIndex(), int(PageReport));
    }

    void download() {
        w().btnReadNewReport();
        QTRY_VERIFY(!w().reportPage().downloading());
    }

    // A report as made before scores and recordings were kept: document and row only.
    QString oldReport(const RawData& data, int secondsLater) {
        ManualClock clock(QDateTime(QDate(2025, 1, 10), QTime(9, 0)).addSecs(secondsLater));
        const ReportResult made = getReport(w().reportPage().shownDetails(), data, clock);
        if (!made.ok || !insertReport({kUser, made.sn, timeStamp(clock.now()), made.path,
                                       QStringLiteral("快速肌电评估"), QStringLiteral("1.0")})) {
            return {};
        }
        return made.sn;
    }

    // The entries of `action` in the audit trail, read back through the store.
    static QVector<AuditEntry> entriesOf(const QString& action) {
        QVector<AuditEntry> found;
        for (const AuditEntry& e : readAudit({}).value_or(QVector<AuditEntry>())) {
            if (e.action == action) {
                found << e;
            }
        }
        return found;
    }

    void chooseHistoryRow(int row) {
        w().form().tableWidget_History->selectRow(row);
        w().clkHistoryTableClieked(row, 1);
    }

private slots:
    void initTestCase() { useProgramCatalogs(); }

    void init() {
        m_dir = reportWorkingDir();
        QVERIFY(m_dir->ready());
        m_record = deviceRecord();
        QVERIFY(!m_record.gathered.isEmpty());
        ShellParts parts;
        parts.makeDownloadWorker = [this](QObject* parent) -> ComThread* {
            return new DeliveringWorker(m_record, parent);
        };
        parts.officeProgram = QString(); // no PDF is made but the ones the test puts there
        parts.makeDocumentView = [this](PdfConverter&, QWidget* parent) -> DocumentView* {
            m_view = new RecordingView(parent);
            return m_view;
        };
        m_w = openMainWindow(parts);
        m_w->resize(1280, 1024);
        m_boxes = std::make_unique<ModalAnswerer>();
        m_remakeChoice = QStringLiteral("useVisitDetails");
        m_boxes->chooseButton = [this](QMessageBox* box) -> QAbstractButton* {
            return box->findChild<QPushButton*>(m_remakeChoice);
        };
        QVERIFY(insertPatient(samplePatient(kUser, QStringLiteral("Alice Li"))));
        trend().setFileChooser(
            [this](QWidget*, const QString&, const QString&, const QString&) { return m_chosenFile; });
    }

    void cleanup() {
        setAuditAccount({});
        m_boxes.reset();
        m_w.reset();
        m_dir.reset();
    }

    // A new report keeps its scores and its download; made again, it has the same number and
    // values, and the PDF made from the document before is gone.
    void recordingKeptAndReportMadeAgain() {
        openReportPage();
        download();
        QCOMPARE(w().form().tableWidget_History->rowCount(), 1);
        const QString sn = w().form().tableWidget_History->item(0, 1)->text();
        const StoredRecording kept = reportRecording(sn, kUser);
        QVERIFY(kept.ok);
        QCOMPARE(kept.recording, std::optional<QByteArray>(encodeRecording(m_record.gathered)));

        // The new report is chosen at once, and it has its recording.
        QVERIFY(trend().remakeButton()->isEnabled());
        chooseHistoryRow(0);
        QVERIFY(trend().remakeButton()->isEnabled());
        QVERIFY(saveScreenshot(w(), QStringLiteral("report-page.png")));
        const QString docx = w().reportPage().documentPath(sn);
        QFile::remove(docx); // lost, or edited by hand: made again all the same
        {
            QFile pdf(pdfCachePath(docx));
            QVERIFY(pdf.open(QIODevice::WriteOnly));
            pdf.write("%PDF-stale");
        }
        m_boxes->take();
        trend().remakeButton()->click();
        const QList<Box> asked = m_boxes->take();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0].text, fmt(_("重新生成报告 {0}？"), sn));
        QCOMPARE(describe(asked[1]), QStringLiteral("information:") + _("报告已重新生成!"));
        QCOMPARE(asked[1].detail, QString()); // nothing was there to keep
        QCOMPARE(scoresFromDocument(docx), std::optional<ScoreSet>(scoresOf(m_record)));
        QVERIFY(!QFileInfo::exists(pdfCachePath(docx)));
        QCOMPARE(reportRows().size(), 1);
        QCOMPARE(reportRows()[0][1], sn);

        // Deleted into the recently deleted and restored from there, the report comes back with
        // its scores and recording: it can be made again and the trend shows its scores.
        w().btnDeleteReport();
        QVERIFY(reportRows().isEmpty());
        QVERIFY(!trend().remakeButton()->isEnabled());
        const std::optional<QList<TrashEntry>> entries = trashEntries();
        QVERIFY(entries && entries->size() == 1);
        QCOMPARE(restoreFromTrash(entries->first().id), TrashOutcome::Done);
        openReportPage();
        chooseHistoryRow(0);
        QVERIFY(trend().remakeButton()->isEnabled());
        m_boxes->take();
        trend().remakeButton()->click();
        QCOMPARE(describe(m_boxes->take().value(1)), QStringLiteral("information:") + _("报告已重新生成!"));
        trend().trendButton()->click();
        QCOMPARE(trend().rows().size(), 1);
        QCOMPARE(trend().rows()[0].scores, std::optional<ScoreSet>(scoresOf(m_record)));
    }

    // Made again, a report keeps its visit as it was (age, check date, delivery date), whatever
    // the patient's record says today, unless the operator chooses today's record; a report made
    // before visits were kept has its visit read back from its document, or, when nothing can be
    // read back, only today's record is offered, and the question says which. The document
    // replaced is kept under Recently deleted and comes back from there.
    void remakeKeepsTheVisit_data() {
        QTest::addColumn<QString>("made");   // "download", "before", "unreadable"
        QTest::addColumn<QString>("choice"); // the button pressed
        QTest::addColumn<QString>("age");    // in the document made again
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("delivery");
        QTest::addColumn<QString>("question"); // the first line of the question's detail, unfilled
        const QString visit = QStringLiteral("useVisitDetails");
        const QString today = QStringLiteral("useTodaysDetails");
        QTest::newRow("visit kept") << "download" << visit << "29"
                                    << "2023/05/07"
                                    << "2023/03/01"
                                    << "将使用该报告生成时的就诊资料：{0}。";
        QTest::newRow("visit kept, today's chosen") << "download" << today << "35"
                                                    << "2024/01/15"
                                                    << "2023/09/01"
                                                    << "将使用该报告生成时的就诊资料：{0}。";
        QTest::newRow("made before, read back")
            << "before" << visit << "29"
            << "2023/05/07"
            << "2023/03/01"
            << "该报告生成时的就诊资料未单独保存，已从原报告文件读回：{0}。";
        QTest::newRow("made before, nothing to read back")
            << "unreadable" << today << "35"
            << "2024/01/15"
            << "2023/09/01"
            << "该报告生成时的就诊资料未保存，也无法从原报告文件读回，只能使用患者当前的资料：{0}。";
    }
    void remakeKeepsTheVisit() {
        QFETCH(QString, made);
        QFETCH(QString, choice);
        QFETCH(QString, age);
        QFETCH(QString, check);
        QFETCH(QString, delivery);
        QFETCH(QString, question);
        openReportPage();
        QString sn;
        if (made == QLatin1String("download")) {
            download();
            sn = w().reportPage().chosenReport();
        } else {
            sn = oldReport(m_record, 0);
            QVERIFY(storeRecording(sn, kUser, encodeRecording(m_record.gathered)));
        }
        QVERIFY(!sn.isEmpty());
        const QString docx = w().reportPage().documentPath(sn);
        if (made == QLatin1String("unreadable")) {
            QVERIFY(QFile::remove(docx) && QFile::copy(QStringLiteral("TAVLINTemplate_en.docx"), docx));
        }
        const QByteArray before = readFile(docx);
        // The record corrected since: another age, check date and delivery date.
        Patient today = samplePatient(kUser, QStringLiteral("Alice Li"));
        today.age = QStringLiteral("35");
        today.checkdate = QStringLiteral("2024/01/15");
        today.deliverdate = QStringLiteral("2023/09/01");
        QVERIFY(updatePatient(today));
        openReportPage();
        m_boxes->take();
        m_remakeChoice = choice;
        chooseHistoryRow(0);
        QCOMPARE(w().reportPage().chosenReport(), sn);
        trend().remakeButton()->click();

        const QList<Box> boxes = m_boxes->take();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].text, fmt(_("重新生成报告 {0}？"), sn));
        const QString line = fmt(
            _("年龄 {0}，检查日期 {1}，分娩日期 {2}"),
            made == QLatin1String("unreadable") ? QStringLiteral("35") : QStringLiteral("29"),
            made == QLatin1String("unreadable") ? QStringLiteral("2024/01/15") : QStringLiteral("2023/05/07"),
            made == QLatin1String("unreadable") ? QStringLiteral("2023/09/01")
                                                : QStringLiteral("2023/03/01"));
        QCOMPARE(boxes[0].detail.section(QLatin1Char('\n'), 0, 0), fmt(_(question), line));
        QVERIFY(boxes[0].detail.contains(_("原报告文件将保存在“最近删除”中。")));
        QCOMPARE(describe(boxes[1]), QStringLiteral("information:") + _("报告已重新生成!"));
        QCOMPARE(boxes[1].detail, _("原报告文件已保存在“最近删除”中。"));

        const std::optional<PatientDetails> shown = visitFromDocument(docx, sn);
        QVERIFY(shown);
        QCOMPARE(shown->age, age);
        QCOMPARE(shown->checkDate, check);
        QCOMPARE(shown->deliveryDate, delivery);
        QCOMPARE(scoresFromDocument(docx), std::optional<ScoreSet>(scoresOf(m_record)));
        // What the report was made with is kept: made again once more, it stays as it is now.
        const StoredVisit kept = reportVisit(sn, kUser);
        QVERIFY(kept.ok && kept.visit);
        QCOMPARE(kept.visit->age, age);
        QCOMPARE(kept.visit->checkdate, check);

        // The document replaced is under Recently deleted and comes back from there.
        const std::optional<QList<TrashEntry>> entries = trashEntries();
        QVERIFY(entries && entries->size() == 1);
        QCOMPARE(entries->first().kind, QStringLiteral("document"));
        QCOMPARE(entries->first().sn, sn);
        QCOMPARE(restoreFromTrash(entries->first().id), TrashOutcome::Done);
        QCOMPARE(readFile(docx), before);
    }

    // Cancelled, the question changes nothing: no document replaced, nothing kept aside.
    void remakeCancelled() {
        openReportPage();
        download();
        const QString sn = w().reportPage().chosenReport();
        const QString docx = w().reportPage().documentPath(sn);
        const QByteArray before = readFile(docx);
        m_remakeChoice = QStringLiteral("none"); // no such button: the box is closed
        m_boxes->take();
        trend().remakeButton()->click();
        QCOMPARE(m_boxes->take().size(), 1);
        QCOMPARE(readFile(docx), before);
        QVERIFY(trashEntries()->isEmpty());
    }

    // After the patient's name is corrected, an earlier report's PDF is still saved: from the
    // document its row names, not from one named after the corrected name.
    void renamedPatientReportSavedAsPdf() {
        openReportPage();
        const QString sn = oldReport(m_record, 0);
        const QString docx = w().reportPage().documentPath(sn);
        QVERIFY(docx.endsWith(QStringLiteral("-Alice Li.docx")));
        QVERIFY(updatePatient(samplePatient(kUser, QStringLiteral("Alice Lin"))));
        openReportPage();
        QCOMPARE(w().reportPage().documentPath(sn), docx);
        {
            QFile pdf(pdfCachePath(docx));
            QVERIFY(pdf.open(QIODevice::WriteOnly));
            pdf.write("%PDF-1.7 converted");
            pdf.flush();
            pdf.setFileTime(QFileInfo(docx).lastModified(), QFileDevice::FileModificationTime);
        }
        w().reportPage().previewReport(sn);
        QCOMPARE(m_view->opened, QStringList{docx});
        m_chosenFile = m_dir->file(QStringLiteral("saved.pdf"));
        m_boxes->take();
        trend().savePdfButton()->click();
        QCOMPARE(m_boxes->take(), QList<Box>{informationBox(_("PDF保存成功!"))});
        QCOMPARE(readFile(m_chosenFile), QByteArray("%PDF-1.7 converted"));
    }

    // The trend chart saved as PDF (as printed) says whose it is: the patient's name and ID, the
    // dates of the first and last visit, and the page number.
    void trendPdfNamesItsPatient() {
        openReportPage();
        QVERIFY(!oldReport(m_record, 0).isEmpty());
        QVERIFY(!oldReport(m_record, 86400 * 30).isEmpty());
        trend().open();
        m_chosenFile = m_dir->file(QStringLiteral("trend.pdf"));
        trend().trendForm().pushButton_Trend_Pdf->click();
        const std::unique_ptr<Poppler::Document> pdf(Poppler::Document::load(m_chosenFile));
        QVERIFY(pdf != nullptr);
        QCOMPARE(pdf->numPages(), 1);
        const QString text = pdf->page(0)->text(QRectF()).simplified();
        for (const QString& expected : {QStringLiteral("Alice Li"), kUser, QStringLiteral("2025/01/10"),
                                        QStringLiteral("2025/02/09"), trendPageText(1, 1)}) {
            QVERIFY2(text.contains(expected.simplified()),
                     qPrintable(expected + QStringLiteral(" in: ") + text));
        }
    }

    // Reports made before: scores read back from their documents and stored; a report whose
    // document is gone is shown without scores, and nothing is made up for it.
    void oldReportsScoresRecovered() {
        openReportPage();
        RawData other = m_record;
        other.TS = 61.5;
        other.PS = 9;
        const QString kept = oldReport(m_record, 0);
        const QString gone = oldReport(other, 86400 * 30);
        QVERIFY(!kept.isEmpty() && !gone.isEmpty());
        QVERIFY(QFile::remove(w().reportPage().documentPath(gone)));
        download(); // a new one, stored with its scores
        chooseHistoryRow(1);
        QVERIFY(!trend().remakeButton()->isEnabled()); // made before: nothing to make it from

        trend().trendButton()->click();
        QCOMPARE(w().form().tabWidget->currentIndex(), trend().pageIndex());
        QCOMPARE(trend().rows().size(), 3);
        QCOMPARE(trend().rows()[0].sn, kept); // oldest first
        QCOMPARE(trend().rows()[0].scores, std::optional<ScoreSet>(scoresOf(m_record)));
        QCOMPARE(trend().rows()[1].sn, gone);
        QCOMPARE(trend().rows()[1].scores, std::nullopt);
        QCOMPARE(trend().rows()[2].scores, std::optional<ScoreSet>(scoresOf(m_record)));

        const QTableWidget* table = trend().trendForm().tableWidget_Trend;
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(1, 2)->text(), _("成绩不可用"));
        QCOMPARE(table->columnSpan(1, 2), 6);
        QCOMPARE(table->item(0, 7)->text(), scoreTexts(scoresOf(m_record)).last()); // TS
        QCOMPARE(table->item(0, 2)->text(), scoreTexts(scoresOf(m_record))[2]);     // PS

        // Stored as read back: found without the document from now on.
        QVERIFY(QFile::remove(w().reportPage().documentPath(kept)));
        trend().open();
        QCOMPARE(trend().rows()[0].scores, std::optional<ScoreSet>(scoresOf(m_record)));
        QVERIFY(saveScreenshot(w(), QStringLiteral("trend.png")));
    }

    // A visit, from the table or the chart, opens its report's preview.
    void visitOpensPreview_data() {
        QTest::addColumn<bool>("fromChart");
        QTest::newRow("table row") << false;
        QTest::newRow("chart marker") << true;
    }
    void visitOpensPreview() {
        QFETCH(bool, fromChart);
        openReportPage();
        const QString first = oldReport(m_record, 0);
        download();
        trend().open();
        QCOMPARE(trend().rows().size(), 2);
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        if (fromChart) {
            TrendChartView& chart = trend().chart();
            QTRY_VERIFY(chart.markerOf(0).has_value());
            QTest::mouseClick(&chart, Qt::LeftButton, {}, chart.markerOf(0)->toPoint());
        } else {
            QTableWidget* table = trend().trendForm().tableWidget_Trend;
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                              table->visualRect(table->model()->index(0, 3)).center());
        }
        QCOMPARE(w().form().tabWidget->currentIndex(), int(PagePreview));
        QCOMPARE(w().curr_report_sn(), first);
        QCOMPARE(m_view->opened, QStringList{w().reportPage().documentPath(first)});
    }

    // On a 1366x768 screen: the headings are words (the codes on hover), visits of one day carry
    // their time, and every panel of the chart is tall enough to read, its title clear of the
    // frames (the chart scrolls rather than shrinks).
    void readableOnASmallScreen() {
        w().resize(1366, 738);
        openReportPage();
        for (const int hour : {0, 2, 5}) {
            QVERIFY(!oldReport(m_record, hour * 3600).isEmpty());
        }
        QVERIFY(!oldReport(m_record, 86400 * 40).isEmpty());
        trend().open();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        const QTableWidget* table = trend().trendForm().tableWidget_Trend;
        const QStringList words{_("前静息"), _("快肌"), _("慢肌"), _("耐力"), _("后静息"), _("总分")};
        const QStringList codes{"PS", "FS", "SS", "ES", "AS", "TS"};
        for (int c = 0; c < codes.size(); ++c) {
            QCOMPARE(table->horizontalHeaderItem(2 + c)->text(), words[c]);
            QCOMPARE(table->horizontalHeaderItem(2 + c)->toolTip(), codes[c]);
        }
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("2025/01/10 09:00"));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("2025/01/10 11:00"));
        QCOMPARE(table->item(2, 0)->text(), QStringLiteral("2025/01/10 14:00"));
        QCOMPARE(table->item(3, 0)->text(), QStringLiteral("2025/02/19"));

        TrendChartView& chart = trend().chart();
        QTRY_VERIFY(chart.isVisible() && chart.height() >= chart.minimumHeight());
        const double dpi = chart.logicalDpiY();
        const TrendLayout placed = layoutTrend(chart.visits(), QSizeF(chart.size()), dpi, &chart);
        QCOMPARE(placed.panels.size(), 6);
        for (int i = 0; i < placed.panels.size(); ++i) {
            const TrendPanel& panel = placed.panels[i];
            QVERIFY2(panel.plot.height() >= kTrendMinPhasePlotPt * dpi / 72.0 - 0.5,
                     qPrintable(QStringLiteral("%1: %2 px").arg(panel.title).arg(panel.plot.height())));
            QVERIFY(panel.titleBox.bottom() < panel.plot.top());
            if (i > 0) {
                QVERIFY(placed.panels[i - 1].plot.bottom() < panel.titleBox.top());
            }
        }
        // The page, buttons included, stays within the window.
        QWidget* quit = trend().trendForm().pushButton_Trend_Quit;
        const QRect quitAt(quit->mapTo(&w(), QPoint(0, 0)), quit->size());
        QVERIFY2(w().rect().contains(quitAt), qPrintable(QStringLiteral("window %1x%2, exit button at %3,%4")
                                                             .arg(w().width())
                                                             .arg(w().height())
                                                             .arg(quitAt.x())
                                                             .arg(quitAt.bottom())));
        QVERIFY(saveScreenshot(w(), QStringLiteral("trend-1366x768.png")));
    }

    // CSV of the patient and of every patient, the trend as PDF, the report's PDF as a file.
    void exports() {
        QVERIFY(insertPatient(samplePatient(QStringLiteral("230302111111"), QStringLiteral("Bea, \"B\""))));
        openReportPage();
        const QString old = oldReport(m_record, 0);
        download();
        trend().open();

        m_chosenFile = m_dir->file(QStringLiteral("one.csv"));
        trend().trendForm().pushButton_Trend_Csv->click();
        const QByteArray one = readFile(m_chosenFile);
        QVERIFY(one.startsWith("\xEF\xBB\xBF"));
        QStringList lines = QString::fromUtf8(one.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], csvHeader().join(QLatin1Char(',')));
        QVERIFY2(lines[1].startsWith(kUser + QStringLiteral(",Alice Li,") + old), qPrintable(lines[1]));
        QVERIFY2(lines[1].endsWith(scoreTexts(scoresOf(m_record)).join(QLatin1Char(','))),
                 qPrintable(lines[1]));

        // The other patient's report, made before, has no document: its score cells stay empty.
        QVERIFY(insertReport({QStringLiteral("230302111111"), QStringLiteral("20240101000000"),
                              QStringLiteral("2024/01/01 00:00:00"), QStringLiteral("./reports/none.docx"),
                              QStringLiteral("标准肌电评估"), QStringLiteral("2.0")}));
        m_chosenFile = m_dir->file(QStringLiteral("all.csv"));
        w().btnExportScores();
        lines = QString::fromUtf8(readFile(m_chosenFile).mid(3))
                    .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[3].startsWith(QStringLiteral("230302111111,\"Bea, \"\"B\"\"\",20240101000000,")),
                 qPrintable(lines[3]));
        QVERIFY2(lines[3].endsWith(QString(17, QLatin1Char(','))), qPrintable(lines[3]));

        m_chosenFile = m_dir->file(QStringLiteral("trend.pdf"));
        trend().trendForm().pushButton_Trend_Pdf->click();
        QVERIFY(readFile(m_chosenFile).startsWith("%PDF"));

        // The report's PDF, as converted beside its document, copied where the user chose.
        const QString docx = w().reportPage().documentPath(old);
        {
            QFile pdf(pdfCachePath(docx));
            QVERIFY(pdf.open(QIODevice::WriteOnly));
            pdf.write("%PDF-1.7 converted");
            pdf.flush();
            pdf.setFileTime(QFileInfo(docx).lastModified(), QFileDevice::FileModificationTime);
        }
        w().reportPage().previewReport(old);
        m_chosenFile = m_dir->file(QStringLiteral("report.pdf"));
        trend().savePdfButton()->click();
        QCOMPARE(readFile(m_chosenFile), QByteArray("%PDF-1.7 converted"));
        m_chosenFile.clear(); // the dialog cancelled: nothing is written
        trend().savePdfButton()->click();
    }

    // Each export that wrote its file is in the audit trail under the account, with the patient
    // and report it concerns; one that failed is not.
    void exportsAreAudited_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("userid");
        QTest::addColumn<bool>("withReport");
        QTest::addColumn<QString>("detail");
        const struct {
            const char* what;
            QString userid;
            bool withReport;
            const char* detail;
        } exports[] = {
            {"patient csv", kUser, false, "csv"},
            {"every patient csv", QString(), false, "csv, every patient"},
            {"trend pdf", kUser, false, "chart"},
            {"report pdf", kUser, true, "pdf"},
        };
        for (const auto& e : exports) {
            for (const bool writable : {true, false}) {
                QTest::addRow("%s, %s", e.what, writable ? "written" : "not writable")
                    << QString::fromLatin1(e.what) << writable << e.userid << e.withReport
                    << QString::fromLatin1(e.detail);
            }
        }
    }
    void exportsAreAudited() {
        QFETCH(QString, what);
        QFETCH(bool, writable);
        QFETCH(QString, userid);
        QFETCH(bool, withReport);
        QFETCH(QString, detail);
        setAuditAccount(QStringLiteral("li"));
        openReportPage();
        const QString sn = oldReport(m_record, 0);
        QVERIFY(!sn.isEmpty());
        trend().open();
        m_chosenFile =
            m_dir->file(writable ? QStringLiteral("out.file") : QStringLiteral("no/such/out.file"));
        if (what == QLatin1String("patient csv")) {
            trend().trendForm().pushButton_Trend_Csv->click();
        } else if (what == QLatin1String("every patient csv")) {
            w().btnExportScores();
        } else if (what == QLatin1String("trend pdf")) {
            trend().trendForm().pushButton_Trend_Pdf->click();
        } else {
            const QString docx = w().reportPage().documentPath(sn);
            QFile pdf(pdfCachePath(docx));
            QVERIFY(pdf.open(QIODevice::WriteOnly));
            pdf.write("%PDF-1.7 converted");
            pdf.flush();
            pdf.setFileTime(QFileInfo(docx).lastModified(), QFileDevice::FileModificationTime);
            pdf.close();
            w().reportPage().previewReport(sn);
            trend().savePdfButton()->click();
        }
        QCOMPARE(QFileInfo::exists(m_chosenFile), writable);
        const QVector<AuditEntry> entries = entriesOf(QStringLiteral("report-exported"));
        QCOMPARE(entries.size(), writable ? 1 : 0);
        if (writable) {
            QCOMPARE(entries[0].account, QStringLiteral("li"));
            QCOMPARE(entries[0].userid, userid);
            QCOMPARE(entries[0].sn, withReport ? sn : QString());
            QCOMPARE(entries[0].detail, detail);
        }
    }
};

QTEST_MAIN(TrendPageTest)
#include "test_trendpage.moc"
