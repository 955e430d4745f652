/*
 * Builds the progress page and the buttons that go with it, and runs the actions behind them:
 * showing a patient's trend, making a report again, saving PDFs and exporting scores as CSV.
 * open() takes the patient from the report page, and load() turns the store's rows into m_rows,
 * from which the table, the chart and the patient's CSV are made. A table row and a chart visit
 * are both an index into m_rows, so the three are refilled together. Scores come from the stored
 * texts or, failing these, from the report's document, and are then stored. A report's PDF may be
 * finished later, so the m_pdf members hold what to do when the converter signals.
 */
#include "shell/trendpage.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "device/recording.h"
#include "report/myreport.h"
#include "report/numbertext.h"
#include "report/pdfconvert.h"
#include "report/reportcsv.h"
#include "report/reportscores.h"
#include "shell/pagemessages.h"
#include "shell/pages.h"
#include "shell/reportmessages.h"
#include "shell/reportpage.h"
#include "shell/serverstate.h"
#include "store/audit.h"
#include "store/documents.h"
#include "store/mysqlite.h"
#include "store/reports.h"
#include "store/scores.h"
#include "store/trash.h"
#include "store/visits.h"
#include "ui_main.h"
#include "ui_trend.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace tavlin {
namespace {

// Compared with the project text as the store holds it, so it is a plain literal and does not go
// through _().
const QString kFastProject = QStringLiteral("快速肌电评估");
// The phase scores and the total, as the table shows them.
constexpr std::array<std::string_view, 6> kShownCodes{"PS", "FS", "SS", "ES", "AS", "TS"};
// How far from a marker a press still picks its visit, in pixels.
constexpr double kReach = 12.0;

// Gives the place of a code in kScoreFields, which fillTable() uses as the index into the list
// from scoreTexts(). An unknown code gives -1, for which QStringList::value() returns an empty
// string, so the cell stays blank instead of being read out of range.
int fieldIndex(std::string_view code) {
    for (std::size_t i = 0; i < kScoreFields.size(); ++i) {
        if (kScoreFields[i].code == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Reads the report number as a time of fourteen digits: 20240305143000 becomes 5 March 2024,
// 14:30:00. Text of another shape gives an invalid QDateTime, which fillTable() tests for before
// it uses the label.
QDateTime madeAt(const QString& sn) {
    return QDateTime::fromString(sn, QStringLiteral("yyyyMMddHHmmss"));
}

// Finds the name the chart gives a score, still untranslated: the caller passes it through _(). A
// code without a series gives an empty string rather than a null pointer.
const char* seriesName(std::string_view code) {
    for (const TrendSeries& series : trendSeries()) {
        if (series.code == code) {
            return series.name;
        }
    }
    return "";
}

// The scores a report made before they were stored shows in its document (fetched from the
// server when only the server has it); nothing when the document is gone or unreadable.
std::optional<ScoreSet> recoverScores(const QString& sn, const QString& userid, const QString& filepath) {
    // The order of the tests keeps the fetch rare: && stops at the first false one, so nothing is
    // fetched without a server or when the file is already on this disk. Only a fetch that was
    // tried and failed ends the attempt here.
    if (onServer() && !QFileInfo::exists(filepath) && !fetchDocument(sn, userid, filepath).ok) {
        return std::nullopt;
    }
    return scoresFromDocument(filepath);
}

// Takes the stored texts when they turn into a full ScoreSet, and goes to the document when there
// are none or they do not parse. Recovered scores are written back so that a later load can find
// them in the store. If that write fails it is logged and the scores are returned all the same.
// The write is also why load() closes its result set before it calls this.
std::optional<ScoreSet> storedOrRecovered(const std::optional<QStringList>& texts, const QString& sn,
                                          const QString& userid, const QString& filepath) {
    if (texts) {
        if (std::optional<ScoreSet> stored = scoresFromTexts(*texts)) {
            return stored;
        }
    }
    std::optional<ScoreSet> recovered = recoverScores(sn, userid, filepath);
    if (!recovered) {
        TLOG_WARNING(fmt("Scores of report {0} of patient {1} are unavailable", sn, userid));
        return std::nullopt;
    }
    if (!storeScores(sn, userid, scoreTexts(*recovered))) {
        TLOG_WARNING(fmt("Scores read back from report {0} of patient {1} not stored", sn, userid));
    }
    return recovered;
}

// QSaveFile writes to a temporary file and replaces the target only in commit(). When opening or
// writing fails, && skips the commit and the temporary file is discarded, so a file that already
// stood at `path` keeps its content.
bool saveCsv(const QString& path, const std::function<bool(QIODevice&)>& write) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && write(file) && file.commit();
}

} // namespace

// The values are given by position, so their order must follow the members of VisitDetails.
// detailsOf() maps them back by name; a field added to one belongs in the other too.
VisitDetails visitOf(const PatientDetails& details) {
    return {details.name,         details.sex,  details.age,      details.checkDate,
            details.deliveryDate, details.note, details.otherInfo};
}

void keepVisit(const QString& sn, const PatientDetails& details) {
    if (!storeVisit(sn, details.userid, visitOf(details))) {
        TLOG_WARNING(fmt("Visit details of report {0} of patient {1} not stored", sn, details.userid));
    }
}

// Writes each store row out as it is read, so only recovered scores pile up in memory. Columns 0
// to 4 fill the report's own fields, column 5 is the path of its document and column 6 its joined
// score texts. A failed read or write returns at once, before the loop that stores the recovered
// scores.
bool writeAllScoresCsv(QIODevice& out) {
    std::optional<ResultSet> rows = selectAllScoreRows();
    if (!rows) {
        return false;
    }
    ReportCsvWriter writer(out);
    struct Missing {
        QString sn, userid;
        ScoreSet scores;
    };
    QVector<Missing> recovered; // stored once the reading is done
    for (ResultSet::Read read = rows->next(); read != ResultSet::Read::End; read = rows->next()) {
        if (read == ResultSet::Read::Failed) {
            return false;
        }
        const QVariantList& row = rows->row();
        StoredReportRow report{row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                               row.value(3).toString(), row.value(4).toString(), QByteArray()};
        const QVariant& texts = row[6];
        // Only a null column sends the row to its document. Stored texts that cannot be turned
        // into cells leave the score cells empty, and the row is written all the same.
        if (!texts.isNull()) {
            report.scoreCells = scoreCellsFromJoined(texts.toString()).value_or(QByteArray());
        } else if (std::optional<ScoreSet> scores =
                       recoverScores(report.sn, report.userid, row.value(5).toString())) {
            report.scoreCells = scoreTexts(*scores).join(QLatin1Char(',')).toLatin1();
            recovered.append({report.sn, report.userid, *scores});
        }
        if (!writer.write(report)) {
            return false;
        }
    }
    // The result set has been read to its end by now. The outcome of each store is not checked:
    // the scores are already in the output, so a refused write does not make the export fail.
    for (const Missing& missing : std::as_const(recovered)) {
        storeScores(missing.sn, missing.userid, scoreTexts(missing.scores));
    }
    return writer.ok();
}

TrendChartView::TrendChartView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("trendChart"));
    setMinimumHeight(static_cast<int>(trendMinimumHeight(logicalDpiY(), this)));
    // Qt no longer clears the widget before a paint event, so paintTrend() has to cover the whole
    // area, background included.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendChartView::setVisits(QVector<TrendVisit> visits) {
    m_visits = std::move(visits);
    update();
}

// Worked out anew on each call from the visits and the present size. Painting, visitAt() and
// markerOf() all go through here, so a press is tested against the positions that are drawn, also
// after a resize or a change of visits.
TrendLayout TrendChartView::layout() const {
    return layoutTrend(m_visits, QSizeF(size()), logicalDpiY(), this);
}

std::optional<int> TrendChartView::visitAt(const QPointF& point) const {
    const TrendLayout placed = layout();
    std::optional<int> nearest;
    // Starts at the reach and shrinks with each closer marker, over all panels. Markers 10 and
    // then 5 pixels away take it from 12 to 10 to 5, and the second one's visit is returned; one
    // 13 pixels away is never taken. As the test is <=, the later of two equally distant markers
    // wins.
    double best = kReach;
    for (const TrendPanel& panel : placed.panels) {
        for (const TrendPoint& marker : panel.points) {
            const double distance = std::hypot(marker.at.x() - point.x(), marker.at.y() - point.y());
            if (distance <= best) {
                best = distance;
                nearest = marker.visit;
            }
        }
    }
    return nearest;
}

std::optional<QPointF> TrendChartView::markerOf(int visit) const {
    // The loop binds to a member of the temporary layout, which keeps the whole layout alive until
    // the loop ends.
    for (const TrendPanel& panel : layout().panels) {
        for (const TrendPoint& marker : panel.points) {
            if (marker.visit == visit) {
                return marker.at;
            }
        }
    }
    return std::nullopt;
}

void TrendChartView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    paintTrend(painter, layout());
    // Ended before the signal, so that whoever listens to painted() does not find a painter still
    // active on the widget.
    painter.end();
    emit painted();
}

void TrendChartView::mousePressEvent(QMouseEvent* event) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QPointF at = event->position();
#else
    const QPointF at = event->localPos();
#endif
    if (const std::optional<int> visit = visitAt(at)) {
        emit visitPressed(*visit);
    }
    // The base class gets the press as well, whether or not it hit a marker; QWidget's own handler
    // ignores it, so it goes on to the parent.
    QWidget::mousePressEvent(event);
}

TrendPage::TrendPage(Ui_MainDialog& form, QWidget& window, ReportPage& report, QObject* parent)
    : QObject(parent), m_form(form), m_window(window), m_report(report),
      m_trend(std::make_unique<Ui_TrendForm>()) {
    setUpPage();
    setUpButtons();
}

// Defined here because the header only declares Ui_TrendForm, and unique_ptr needs the full type
// to delete it.
TrendPage::~TrendPage() = default;

void TrendPage::setUpPage() {
    auto* page = new QWidget(m_form.tabWidget);
    m_trend->setupUi(page);
    m_page = page;
    // The tab widget owns the page from here on, which is why m_page is only a QPointer. The index
    // is what open() switches to, so it holds as long as no tab is put in or taken out before this
    // one.
    m_index = m_form.tabWidget->addTab(page, QString());
    // Six panels need more height than a small screen leaves: the chart keeps a readable
    // height and scrolls.
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("scrollArea_TrendChart"));
    // The chart follows the width of the viewport, so there is nothing to scroll sideways and the
    // horizontal bar is off. Its minimum height still holds, and the vertical bar appears when the
    // viewport is lower than that.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chart = new TrendChartView(scroll);
    scroll->setWidget(m_chart);
    m_trend->verticalLayout_TrendChart->addWidget(scroll);

    QTableWidget* table = m_trend->tableWidget_Trend;
    // The date is column 0, the project column 1, and the scores start at 2: PS stands in column 2
    // and TS in column 7. fillTable() counts with the same offset.
    table->setColumnCount(2 + static_cast<int>(kShownCodes.size()));
    table->setHorizontalHeaderItem(0, new QTableWidgetItem(_("报告日期")));
    table->setHorizontalHeaderItem(1, new QTableWidgetItem(_("评估方案")));
    // The scores under the names the chart gives them; the code, as the report prints it, on hover.
    for (std::size_t c = 0; c < kShownCodes.size(); ++c) {
        const QString code =
            QString::fromLatin1(kShownCodes[c].data(), static_cast<qsizetype>(kShownCodes[c].size()));
        auto* heading = new QTableWidgetItem(_(seriesName(kShownCodes[c])));
        heading->setToolTip(code);
        table->setHorizontalHeaderItem(2 + static_cast<int>(c), heading);
    }
    // Applies to all columns, so it must come before the two calls that take columns 0 and 1 out
    // again. A stretched column is sized by the header, and resizeColumnToContents() in
    // fillTable() could not set its width.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Dates and schemes whole (measured once the rows are in); the scores share what is left.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->setFont(m_window.font());
    table->horizontalHeader()->setFont(m_window.font());
    m_trend->label_Trend_Patient->setFont(m_window.font());
    for (QPushButton* button : {m_trend->pushButton_Trend_Print, m_trend->pushButton_Trend_Pdf,
                                m_trend->pushButton_Trend_Csv, m_trend->pushButton_Trend_Quit}) {
        button->setFont(m_form.pushButton_Report_Read->font());
    }

    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) { openVisit(row); });
    connect(m_chart, &TrendChartView::visitPressed, this, &TrendPage::openVisit);
    connect(m_trend->pushButton_Trend_Print, &QPushButton::clicked, this, &TrendPage::printChart);
    connect(m_trend->pushButton_Trend_Pdf, &QPushButton::clicked, this, &TrendPage::saveChartPdf);
    connect(m_trend->pushButton_Trend_Csv, &QPushButton::clicked, this, &TrendPage::exportPatientCsv);
    connect(m_trend->pushButton_Trend_Quit, &QPushButton::clicked, this,
            [this] { m_form.tabWidget->setCurrentIndex(PageReport); });
}

// The report page's buttons stand in one column: these go above its exit button.
void TrendPage::setUpButtons() {
    QWidget* reportTab = m_form.tabWidget->widget(PageReport);
    QVBoxLayout* column = m_form.verticalLayout_report_buttons;
    const auto addButton = [&](const QString& name, const QString& text) {
        auto* button = new QPushButton(text, reportTab);
        button->setObjectName(name);
        button->setFont(m_form.pushButton_Report_Read->font());
        button->setMinimumSize(m_form.pushButton_Report_Read->minimumSize());
        // Inserted at the present place of the exit button, which moves down by one each time. The
        // buttons therefore stand in the order of the calls: trend, remake, exit.
        column->insertWidget(column->indexOf(m_form.pushButton_Report_Quit), button);
        return button;
    };
    m_trendButton = addButton(QStringLiteral("pushButton_Report_Trend"), _("评估进展"));
    m_remakeButton = addButton(QStringLiteral("pushButton_Report_Remake"), _("重新生成报告"));
    // Nothing is chosen yet. From here on updateRemakeButton() decides, at each change of the
    // selection in the history table.
    m_remakeButton->setEnabled(false);
    connect(m_trendButton, &QPushButton::clicked, this, &TrendPage::open);
    connect(m_remakeButton, &QPushButton::clicked, this, &TrendPage::remakeChosen);
    connect(m_form.tableWidget_History, &QTableWidget::itemSelectionChanged, this,
            &TrendPage::updateRemakeButton);

    m_savePdfButton = new QPushButton(_("另存为PDF"), m_form.tab_6);
    m_savePdfButton->setObjectName(QStringLiteral("pushButton_Preview_SavePdf"));
    m_savePdfButton->setMinimumSize(m_form.pushButton_Preview_Print->minimumSize());
    m_savePdfButton->setFont(m_form.pushButton_Preview_Print->font());
    m_form.verticalLayout_preview_buttons->insertWidget(
        m_form.verticalLayout_preview_buttons->indexOf(m_form.pushButton_Preview_Print), m_savePdfButton);
    connect(m_savePdfButton, &QPushButton::clicked, this, &TrendPage::saveReportPdf);
    // The converter is shared: remakeChosen() asks it for PDFs too. Both handlers therefore
    // compare the document with the one a save waits for and leave other results alone.
    connect(&m_report.converter(), &PdfConverter::ready, this,
            [this](const QString& docx, const QString& pdf) {
                if (!m_pdfWaitedFor.isEmpty() && docx == m_pdfWaitedFor) {
                    // The wait ends before the copy starts, so a further signal for the same
                    // document does not copy it again. std::exchange empties the target while
                    // handing it over.
                    m_pdfWaitedFor.clear();
                    copyPdf(pdf, std::exchange(m_pdfTarget, QString()), m_pdfUserid);
                }
            });
    connect(&m_report.converter(), &PdfConverter::failed, this, [this](const QString& docx, const QString&) {
        if (!m_pdfWaitedFor.isEmpty() && docx == m_pdfWaitedFor) {
            // Clearing this alone ends the wait, as an empty path means that no save is pending.
            // The target and the patient left behind are overwritten by the next save that has to
            // wait.
            m_pdfWaitedFor.clear();
            warn(&m_window, _("PDF保存失败!"));
        }
    });
}

void TrendPage::updateRemakeButton() {
    const QList<QTableWidgetItem*> chosen = m_form.tableWidget_History->selectedItems();
    // Column 1 of the history table holds the report number. The selection may be empty, and
    // item() gives null for a cell never filled; both end as a null pointer and leave the button
    // disabled.
    const QTableWidgetItem* number =
        chosen.isEmpty() ? nullptr : m_form.tableWidget_History->item(chosen.first()->row(), 1);
    bool kept = false;
    if (number != nullptr && !m_report.shownUserid().isEmpty()) {
        const StoredRecording stored = reportRecording(number->text(), m_report.shownUserid());
        // `ok` tells whether the store could be read, the optional whether it has a recording.
        // Both are needed, so a failed read disables the button as well.
        kept = stored.ok && stored.recording.has_value();
    }
    m_remakeButton->setEnabled(kept);
}

void TrendPage::open() {
    const QString userid = m_report.shownUserid();
    if (userid.isEmpty()) {
        warn(&m_window, _("系统异常！ 未找到当前ID的记录！"));
        return;
    }
    m_form.tabWidget->setCurrentIndex(m_index);
    load(userid);
}

// Works in two passes: the rows are first read into memory, and scores are looked up only after
// the result set is closed, since that step may write to the store. When the query itself fails,
// the operator is warned and the page goes on with no rows, so the table and chart are emptied and
// do not keep the patient shown before.
void TrendPage::load(const QString& userid) {
    m_userid = userid;
    m_rows.clear();
    std::optional<ResultSet> result = selectTrendReports(userid);
    if (!result) {
        warn(&m_window, QStringLiteral("访问数据库异常！"));
    }
    QVector<std::pair<TrendRow, std::optional<QStringList>>> read;
    for (ResultSet::Read next = result ? result->next() : ResultSet::Read::End; next == ResultSet::Read::Row;
         next = result->next()) {
        const QVariantList& row = result->row();
        // Columns 0 to 3 are the number, date, project and document path. The score texts begin at
        // column 4, and the recording flag is read from column 4 + 17 = 21; a change to the
        // columns selected has to be followed here. The scores stay empty until the second pass.
        read.append({TrendRow{row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                              row.value(3).toString(), std::nullopt, row.value(4 + 17).toInt() != 0},
                     scoreTextsAt(row, 4)});
    }
    result.reset(); // reports made before are stored as they are read back
    QVector<TrendVisit> visits;
    for (auto& [row, texts] : read) {
        row.scores = storedOrRecovered(texts, row.sn, userid, row.filepath);
        visits.append({madeAt(row.sn), row.project == kFastProject, row.scores});
        m_rows.append(row);
    }
    // Taken over together with m_userid, so that printTo() names the patient whose visits the
    // chart holds even when the report page has moved on to another.
    m_name = m_form.lineEdit_Info_Name_5->text().trimmed();
    m_trend->label_Trend_Patient->setText(fmt(_("评估进展：{0}（{1}）"), m_name, userid));
    fillTable();
    m_chart->setVisits(std::move(visits));
}

void TrendPage::fillTable() {
    QTableWidget* table = m_trend->tableWidget_Trend;
    // Spans outlive a change of the row count. One left from the last filling would hide the score
    // cells of the visit that now stands in that row.
    table->clearSpans();
    table->setRowCount(static_cast<int>(m_rows.size()));
    QVector<TrendVisit> times; // the dates as the chart labels them: with the time where one repeats
    for (const TrendRow& row : std::as_const(m_rows)) {
        times.append({madeAt(row.sn), false, std::nullopt});
    }
    for (int r = 0; r < m_rows.size(); ++r) {
        const TrendRow& row = m_rows[r];
        // The label needs the whole list, as a date gets its time only when another visit shares
        // it. If the number is no valid time, the first ten characters of the stored date are
        // shown: "2024-03-05 14:30" would give "2024-03-05".
        const QString date = times[r].made.isValid() ? visitLabel(times, r) : row.date.left(10);
        table->setItem(r, 0, new QTableWidgetItem(date));
        table->setItem(r, 1, new QTableWidgetItem(_(row.project)));
        // A visit without scores keeps its row, so that row numbers still match m_rows. One cell
        // with a note is spread over all the score columns.
        if (!row.scores) {
            auto* item = new QTableWidgetItem(_("成绩不可用"));
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, 2, item);
            table->setSpan(r, 2, 1, static_cast<int>(kShownCodes.size()));
            continue;
        }
        const QStringList texts = scoreTexts(*row.scores);
        for (std::size_t c = 0; c < kShownCodes.size(); ++c) {
            auto* item = new QTableWidgetItem(texts.value(fieldIndex(kShownCodes[c])));
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, 2 + static_cast<int>(c), item);
        }
    }
    table->resizeColumnToContents(0);
    table->resizeColumnToContents(1);
}

void TrendPage::openVisit(int visit) {
    // The index comes from a table row or from a chart marker; one outside m_rows is ignored.
    if (visit < 0 || visit >= m_rows.size()) {
        return;
    }
    m_report.previewReport(m_rows[visit].sn);
}

namespace {

// The way back from visitOf(). The patient's id is passed in separately, as it is not among the
// visit's details.
PatientDetails detailsOf(const VisitDetails& visit, const QString& userid) {
    return {.name = visit.name,
            .sex = visit.sex,
            .age = visit.age,
            .checkDate = visit.checkdate,
            .deliveryDate = visit.deliverdate,
            .note = visit.noteinfo,
            .otherInfo = visit.otherinfo,
            .userid = userid};
}

QString visitLine(const PatientDetails& details) {
    return fmt(_("年龄 {0}，检查日期 {1}，分娩日期 {2}"), details.age, details.checkDate,
               details.deliveryDate);
}

// The note and the other information are left out of the comparison, so a difference in these
// alone does not bring up today's record in the question.
bool sameVisit(const PatientDetails& a, const PatientDetails& b) {
    return a.name == b.name && a.sex == b.sex && a.age == b.age && a.checkDate == b.checkDate &&
           a.deliveryDate == b.deliveryDate;
}

} // namespace

// The details the report is made again with: those of its visit, kept when it was made (or read
// back from its document for a report made before they were kept), unless the operator chooses
// today's record. Nothing when the operator cancels or the store cannot be read.
std::optional<PatientDetails> TrendPage::chooseRemakeDetails(const QString& sn, const QString& document) {
    const QString userid = m_report.shownUserid();
    const PatientDetails today = m_report.shownDetails();
    const StoredVisit stored = reportVisit(sn, userid);
    // A store that cannot be read is kept apart from a report without kept details: the first ends
    // the remake, the second goes on below. The general warning is shown only when
    // warnIfUnreachable() has returned false.
    if (!stored.ok) {
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, QStringLiteral("访问数据库异常！"));
        }
        return std::nullopt;
    }
    // Filled from the stored details or else from the document, and from the document only when
    // the id read there is this patient's. While it stays empty, today's record is the only choice
    // offered.
    std::optional<PatientDetails> visit;
    QString where;
    if (stored.visit) {
        visit = detailsOf(*stored.visit, userid);
        where = fmt(_("将使用该报告生成时的就诊资料：{0}。"), visitLine(*visit));
    } else if (std::optional<PatientDetails> read = visitFromDocument(document, sn);
               read && read->userid == userid) {
        // What a document cannot show comes from today's record.
        read->note = today.note;
        read->otherInfo = today.otherInfo;
        if (read->deliveryDate.isEmpty()) {
            // A delivery date that the document does show is kept; today's fills only an empty
            // one.
            read->deliveryDate = today.deliveryDate;
        }
        visit = read;
        where = fmt(_("该报告生成时的就诊资料未单独保存，已从原报告文件读回：{0}。"), visitLine(*visit));
        TLOG_WARNING(fmt("Report {0} of patient {1}: visit details read back from its document", sn, userid));
    } else {
        where = fmt(_("该报告生成时的就诊资料未保存，也无法从原报告文件读回，只能使用患者当前的资料：{0}。"),
                    visitLine(today));
        TLOG_WARNING(fmt("Report {0} of patient {1}: no visit details; today's record offered", sn, userid));
    }
    QString detail = where;
    if (visit && !sameVisit(*visit, today)) {
        detail += QLatin1Char('\n') +
                  fmt(_("患者当前的资料：{0}。如要改用当前资料，请选择“使用当前资料”。"), visitLine(today));
    }
    detail += QLatin1Char('\n') + _("原报告文件将保存在“最近删除”中。");
    QMessageBox box(QMessageBox::Question, _("提示"), fmt(_("重新生成报告 {0}？"), sn), QMessageBox::Cancel,
                    &m_window);
    box.setObjectName(QStringLiteral("remakeQuestion"));
    box.setInformativeText(detail);
    QPushButton* keep = nullptr;
    // The button for the visit's details exists only when there are some, and is then the default.
    // Otherwise the button for today's record takes over the accept role.
    if (visit) {
        keep = box.addButton(_("使用就诊时资料"), QMessageBox::AcceptRole);
        box.setDefaultButton(keep);
    }
    QPushButton* current =
        box.addButton(_("使用当前资料"), visit ? QMessageBox::ActionRole : QMessageBox::AcceptRole);
    current->setObjectName(QStringLiteral("useTodaysDetails"));
    if (keep != nullptr) {
        keep->setObjectName(QStringLiteral("useVisitDetails"));
    }
    box.button(QMessageBox::Cancel)->setText(_("取消"));
    box.exec();
    // The answer is found by comparing buttons, as the value exec() returns says nothing useful
    // about buttons added by hand. Cancelling or closing the box matches neither and ends in an
    // empty result.
    if (keep != nullptr && box.clickedButton() == keep) {
        return visit;
    }
    if (box.clickedButton() == current) {
        return today;
    }
    return std::nullopt;
}

// Whatever can stop the remake comes before the document is overwritten: the recording and the
// path are looked up, the operator chooses the details, and the present document goes to the
// recently deleted. If making the report then fails, the entry just made there is dropped by its
// id.
void TrendPage::remakeChosen() {
    const QString sn = m_report.chosenReport();
    const QString userid = m_report.shownUserid();
    if (sn.isEmpty()) {
        inform(&m_window, _("请选择需要重新生成的报告!"));
        return;
    }
    const StoredRecording kept = reportRecording(sn, userid);
    const std::optional<QStringList> documents = reportDocuments(sn, userid);
    if (!kept.ok || !kept.recording || !documents || documents->isEmpty()) {
        warn(&m_window, _("该报告没有保存的数据，无法重新生成!"));
        return;
    }
    const QString& filepath = documents->first();
    // The stored path may be relative to the working directory. Reading the document, the PDF
    // cache and the converter use this absolute, cleaned form, while remakeReport() and
    // keepDocument() get the path as stored. Under /data, "a/../b.docx" becomes "/data/b.docx".
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
    const std::optional<PatientDetails> details = chooseRemakeDetails(sn, path);
    if (!details) {
        return;
    }
    // The document made before goes to the recently deleted first: made again, it is replaced.
    const KeptDocument before = trashReplacedDocument(sn, userid, filepath, m_report.clock().now());
    // Only these two outcomes stop the remake. With any other it goes on, and the closing message
    // mentions the recently deleted only when the outcome was Done.
    if (before.outcome == TrashOutcome::DocumentLocked || before.outcome == TrashOutcome::DatabaseFailed) {
        TLOG_ERROR(fmt("Report {0} of patient {1}: the document made before cannot be kept", sn, userid));
        warn(&m_window, _("原报告文件无法保存到“最近删除”，报告未重新生成。"));
        return;
    }
    const ReportResult made = remakeReport(*details, *kept.recording, sn, filepath);
    if (!made.ok) {
        TLOG_ERROR(fmt("Report {0} of patient {1} not made again: {2}", sn, userid, made.error));
        dropReplacedDocument(before.id);
        warn(&m_window, _("重新生成报告失败!"));
        return;
    }
    // Stored only after the report was made, so the kept details are those the present document
    // shows. The next remake offers them first.
    keepVisit(sn, *details);
    if (const DocumentResult shared = keepDocument(sn, userid, filepath); !shared.ok) {
        TLOG_ERROR(fmt("Report {0} of patient {1} made again but not kept: {2}", sn, userid, shared.error));
    }
    // The copy made from the document before is stale: made anew in the background.
    if (!removeCachedPdf(path)) {
        TLOG_WARNING(fmt("PDF of report {0} of patient {1} not removed", sn, userid));
    }
    m_report.converter().request(path);
    showMessage(&m_window, QMessageBox::Information, _("提示"), _("报告已重新生成!"),
                before.outcome == TrashOutcome::Done ? _("原报告文件已保存在“最近删除”中。") : QString());
}

// The chooser set through setFileChooser() goes before Qt's dialog. Both answer a cancel with an
// empty string, so each caller tests for that before it does anything.
QString TrendPage::chooseFile(const QString& caption, const QString& suggested, const QString& filter) const {
    if (m_chooseFile) {
        return m_chooseFile(&m_window, caption, suggested, filter);
    }
    return QFileDialog::getSaveFileName(&m_window, caption, suggested, filter);
}

void TrendPage::copyPdf(const QString& pdf, const QString& target, const QString& userid) {
    // QFile::copy() never overwrites, so a file already there has to go first. When there is none,
    // remove() merely returns false.
    QFile::remove(target); // the dialog asked before replacing it
    if (!QFile::copy(pdf, target)) {
        TLOG_ERROR(fmt("PDF of report {0} not saved", reportNumberOf(pdf)));
        warn(&m_window, _("PDF保存失败!"));
        return;
    }
    // Reached only when the copy was written. The number comes from the PDF's own path and the
    // patient from the argument, because another report may be chosen by the time a conversion is
    // done.
    audit(Action::ReportExported, userid, reportNumberOf(pdf), QStringLiteral("pdf"));
    inform(&m_window, _("PDF保存成功!"));
}

void TrendPage::saveReportPdf() {
    const QString sn = m_report.chosenReport();
    if (sn.isEmpty()) {
        inform(&m_window, _("请选择需要预览的报告!"));
        return;
    }
    // The path the report's row names: a name corrected since does not change it.
    const std::optional<QString> document = m_report.chosenDocument();
    if (!document) {
        return;
    }
    const QString& docx = *document;
    const QString target =
        chooseFile(_("另存为PDF"), QFileInfo(pdfCachePath(docx)).fileName(), QStringLiteral("PDF (*.pdf)"));
    if (target.isEmpty()) {
        return;
    }
    // A PDF that is up to date is copied at once. Otherwise the wish is noted in the m_pdf
    // members, and the copy follows from the ready handler in setUpButtons().
    if (hasCurrentPdf(docx)) {
        copyPdf(pdfCachePath(docx), target, m_report.shownUserid());
        return;
    }
    // Set before the request, so that the handlers know the document however soon the signal
    // comes. The patient is noted now because the report page may show another one by then.
    m_pdfWaitedFor = docx;
    m_pdfTarget = target;
    m_pdfUserid = m_report.shownUserid();
    m_report.converter().request(docx);
}

// Used for paper and PDF alike. The orientation is set before drawing begins and after the print
// dialog has closed, so the page is landscape whatever was chosen there. The page is drawn from
// the visits and not from the widget, so the size on screen does not matter.
bool TrendPage::printTo(QPrinter& printer) const {
    printer.setPageOrientation(QPageLayout::Landscape);
    // On paper the chart names its patient: a printout lying about must say whose it is.
    return drawTrendPage(printer, m_chart->visits(), {m_name, m_userid});
}

void TrendPage::printChart() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, &m_window);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (!printTo(printer)) {
        TLOG_ERROR(fmt("Trend chart of patient {0} not printed", m_userid));
    }
}

void TrendPage::saveChartPdf() {
    const QString target = chooseFile(_("趋势图存为PDF"), m_userid + QStringLiteral("-trend.pdf"),
                                      QStringLiteral("PDF (*.pdf)"));
    if (target.isEmpty()) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    // With this format QPrinter writes to the named file and no printer is involved; both settings
    // must be in place before printTo() starts to draw.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(target);
    if (!printTo(printer)) {
        TLOG_ERROR(fmt("Trend chart of patient {0} not saved as PDF", m_userid));
        warn(&m_window, _("PDF保存失败!"));
        return;
    }
    // Written once the file is there. The report number stays empty because the chart covers all
    // the patient's visits and not one report.
    audit(Action::ReportExported, m_userid, {}, QStringLiteral("chart"));
    inform(&m_window, _("PDF保存成功!"));
}

void TrendPage::exportPatientCsv() {
    const QString target =
        chooseFile(_("导出成绩CSV"), m_userid + QStringLiteral("-scores.csv"), QStringLiteral("CSV (*.csv)"));
    if (target.isEmpty()) {
        return;
    }
    const QString name = m_form.lineEdit_Info_Name_5->text().trimmed();
    // Writes the rows the page already holds, without reading the store again. The function runs
    // inside saveCsv(), so `name` can be captured by reference. When it returns false nothing is
    // committed, and a file that stood at the target stays as it was.
    const bool saved = saveCsv(target, [this, &name](QIODevice& out) {
        ReportCsvWriter writer(out);
        for (const TrendRow& row : std::as_const(m_rows)) {
            writer.write({m_userid, name, row.sn, row.date, row.project, row.scores});
        }
        return writer.ok();
    });
    if (!saved) {
        warn(&m_window, _("导出失败!"));
        return;
    }
    audit(Action::ReportExported, m_userid, {}, QStringLiteral("csv"));
    inform(&m_window, _("导出成功!"));
}

void TrendPage::exportAllCsv() {
    const QString target =
        chooseFile(_("导出全部成绩CSV"), QStringLiteral("scores.csv"), QStringLiteral("CSV (*.csv)"));
    if (target.isEmpty()) {
        return;
    }
    // The rows go from the store straight into the temporary file. A store that fails halfway
    // makes writeAllScoresCsv() return false, so an incomplete list never takes the target's
    // place.
    if (!saveCsv(target, writeAllScoresCsv)) {
        warn(&m_window, _("导出失败!"));
        return;
    }
    // Patient and report number are both empty, as the export belongs to no single one; the note
    // says that it covers every patient.
    audit(Action::ReportExported, {}, {}, QStringLiteral("csv, every patient"));
    inform(&m_window, _("导出成功!"));
}

} // namespace tavlin
