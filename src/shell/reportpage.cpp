#include "shell/reportpage.h"

#include "base/clock.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "device/comthread.h"
#include "report/myreport.h"
#include "report/numbertext.h"
#include "report/pdfconvert.h"
#include "shell/documentview.h"
#include "shell/pagemessages.h"
#include "shell/pages.h"
#include "shell/patientpages.h"
#include "shell/printer.h"
#include "shell/tipwindow.h"
#include "store/audit.h"
#include "store/mysqlite.h"
#include "store/records.h"
#include "store/reports.h"
#include "ui_main.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace tavlin {
namespace {

// Stored as written here; the history list shows them through the catalog.
const QString kFastProject = QStringLiteral("快速肌电评估");
const QString kStandardProject = QStringLiteral("标准肌电评估");

QString projectOf(const RawData& data) {
    return isFastAssessment(data) ? kFastProject : kStandardProject;
}

// Reports are looked up where they are written: under the working directory.
QString reportDocumentPath(const QString& sn, const QString& name) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(reportFileName(sn, name)));
}

} // namespace

ReportPage::ReportPage(Ui_MainDialog& form, QWidget& window, const CurrentPatient& patient,
                       const ShellParts& parts, QObject* parent)
    : QObject(parent), m_form(form), m_window(window), m_patient(patient),
      m_clock(parts.clock != nullptr ? *parts.clock : systemClock()), m_makeWorker(parts.makeDownloadWorker) {
    setUpList();
    setUpView(parts);
}

ReportPage::~ReportPage() {
    stopDownload();
}

ComThread* ReportPage::worker() const {
    return m_worker;
}

PdfConverter& ReportPage::converter() const {
    return *m_converter;
}

DocumentView& ReportPage::view() const {
    return *m_view;
}

DocumentPrinter& ReportPage::printer() const {
    return *m_printer;
}

void ReportPage::setUpList() {
    QTableWidget* list = m_form.tableWidget_History;
    m_columns = QStringList{_("序号"), _("报告编号"), _("读取时间"), _("评估方案"), _("评估成绩")};
    list->setColumnCount(static_cast<int>(m_columns.size()));
    list->setHorizontalHeaderLabels(m_columns);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->setVisible(false);
    // The window's font: the first family of "simsun.ttc" at 14 points.
    list->setFont(m_window.font());
    list->horizontalHeader()->setFont(m_window.font());
}

// The document view goes into verticalLayout_preview; the PDFs it and the printer use are made
// by one converter.
void ReportPage::setUpView(const ShellParts& parts) {
    m_converter = new PdfConverter(parts.officeProgram.value_or(defaultOfficeProgram()), this);
    DocumentView* view = parts.makeDocumentView ? parts.makeDocumentView(*m_converter, &m_window)
                                                : new PdfDocumentView(*m_converter, &m_window);
    view->setFocusPolicy(Qt::WheelFocus);
    m_form.verticalLayout_preview->addWidget(view, 0);
    m_view = view;
    DocumentPrinter* printer = parts.makePrinter ? parts.makePrinter(*m_converter)
                                                 : new CupsPrinter(*m_converter, defaultLpProgram());
    printer->setParent(this);
    m_printer = printer;
}

void ReportPage::clearPatient() {
    m_shownUserid.clear();
    m_form.lineEdit_Report_ID_5->clear();
    m_form.lineEdit_Info_Name_5->clear();
    m_form.comboBox_Info_Sex_5->setCurrentIndex(-1);
    m_form.lineEdit_Info_Age_5->clear();
    m_form.qplaintextedit_Info_NoteInfo_5->clear();
    m_form.qplaintextEdit_Info_OtherInfo_5->clear();
    m_form.tableWidget_History->setRowCount(0);
    m_chosen.clear();
}

// Fills the boxes from the patient's record; false (boxes emptied, message shown) when it
// cannot be read, so that no report is ever made from a half-filled page.
bool ReportPage::fillPatient(const QString& userid) {
    std::optional<ResultSet> result = selectPatient(userid);
    const ResultSet::Read read = result ? result->next() : ResultSet::Read::Failed;
    if (read == ResultSet::Read::Failed) {
        clearPatient();
        warn(&m_window, _("系统异常！ 未找到当前ID的记录！"));
        return false;
    }
    const std::optional<Patient> patient =
        read == ResultSet::Read::Row ? std::optional(patientFromRow(result->row())) : std::nullopt;
    const std::optional<QDate> checked = patient ? parseStoredDate(patient->checkdate) : std::nullopt;
    const std::optional<QDate> delivered = patient ? parseStoredDate(patient->deliverdate) : std::nullopt;
    if (!checked || !delivered) {
        TLOG_ERROR(fmt("Patient {0} cannot be shown on the report page", userid));
        clearPatient();
        warn(&m_window, QStringLiteral("系统异常！"));
        return false;
    }
    m_form.lineEdit_Report_ID_5->setText(patient->userid);
    m_form.lineEdit_Info_Name_5->setText(patient->name);
    m_form.comboBox_Info_Sex_5->setCurrentIndex(patient->sex == patientSex() ? 0 : -1);
    m_form.lineEdit_Info_Age_5->setText(patient->age);
    m_form.dateEdit_Info_CheckDate_5->setDate(*checked);
    m_form.dateEdit_Info_Deliver_5->setDate(*delivered);
    m_form.qplaintextedit_Info_NoteInfo_5->setPlainText(patient->noteinfo);
    m_form.qplaintextEdit_Info_OtherInfo_5->setPlainText(patient->otherinfo);
    for (QPlainTextEdit* text :
         {m_form.qplaintextedit_Info_NoteInfo_5, m_form.qplaintextEdit_Info_OtherInfo_5}) {
        text->setReadOnly(true);
        text->setTextInteractionFlags(Qt::NoTextInteraction);
        text->viewport()->setCursor(Qt::ArrowCursor);
    }
    m_shownUserid = patient->userid;
    return true;
}

void ReportPage::open() {
    if (m_patient.isEmpty()) {
        return;
    }
    m_form.tabWidget->setCurrentIndex(PageReport);
    if (!fillPatient(m_patient.id())) {
        return;
    }
    reloadHistory();
}

void ReportPage::followPatient() {
    if (m_form.tabWidget->currentIndex() == PageReport) {
        open();
    }
}

// The list belongs to the patient whose details the page shows (normally the current patient; the
// two differ only after the patient list was refreshed under a shown page).
void ReportPage::reloadHistory() {
    std::optional<ResultSet> result = selectReports(m_shownUserid);
    if (!result) {
        warn(&m_window, QStringLiteral("访问数据库异常！"));
        return;
    }
    m_chosen.clear();
    m_form.tableWidget_History->setRowCount(0);
    for (int row_num = 0;; ++row_num) {
        const ResultSet::Read read = result->next();
        if (read == ResultSet::Read::Failed) {
            TLOG_ERROR(fmt("Reading the reports of {0} stopped at row {1}", m_shownUserid,
                           QString::number(row_num)));
            break;
        }
        if (read == ResultSet::Read::End) {
            break;
        }
        m_form.tableWidget_History->insertRow(row_num);
        addReportInfo(row_num, result->row());
    }
}

void ReportPage::addReportInfo(int row_num, const QVariantList& row) {
    const QStringList cells{QString::number(row_num + 1), row.value(0).toString(), row.value(1).toString(),
                            row.value(2).toString(), row.value(3).toString()};
    for (int column = 0; column < cells.size(); ++column) {
        m_form.tableWidget_History->setItem(row_num, column, new QTableWidgetItem(_(cells[column])));
    }
}

void ReportPage::choose(int row) {
    if (const auto* item = m_form.tableWidget_History->item(row, 1)) {
        m_chosen = item->text();
    }
}

void ReportPage::setBusy(bool busy) {
    m_form.pushButton_Report_Read->setEnabled(!busy);
    QWidget* page = m_form.tabWidget->widget(PageReport);
    if (busy) {
        page->setCursor(Qt::WaitCursor);
    } else {
        page->unsetCursor();
    }
}

void ReportPage::readNew() {
    // One download at a time, until its result has been handled.
    if ((m_worker && m_worker->isRunning()) || m_pending) {
        return;
    }
    if (m_shownUserid.isEmpty()) {
        warn(&m_window, _("系统异常！ 未找到当前ID的记录！"));
        return;
    }
    m_pending = DownloadPatient{m_shownUserid,
                                {.name = m_form.lineEdit_Info_Name_5->text().trimmed(),
                                 .sex = m_form.comboBox_Info_Sex_5->currentText().trimmed(),
                                 .age = m_form.lineEdit_Info_Age_5->text().trimmed(),
                                 .checkDate = dateText(m_form.dateEdit_Info_CheckDate_5->date()),
                                 .deliveryDate = dateText(m_form.dateEdit_Info_Deliver_5->date()),
                                 .note = m_form.qplaintextedit_Info_NoteInfo_5->toPlainText().trimmed(),
                                 .otherInfo = m_form.qplaintextEdit_Info_OtherInfo_5->toPlainText().trimmed(),
                                 .userid = m_form.lineEdit_Report_ID_5->text().trimmed()}};

    if (m_worker) {
        m_worker->deleteLater(); // finished: its destruction does not wait
    }
    ComThread* worker = m_makeWorker ? m_makeWorker(this) : new ComThread(this);
    m_worker = worker;
    connect(worker, &ComThread::_signal_new_package, this, &ReportPage::downloadFinished,
            Qt::QueuedConnection);
    // A worker that ended without a result must not leave the page busy.
    connect(
        worker, &QThread::finished, this,
        [this, worker] {
            if (m_worker == worker && m_pending) {
                TLOG_ERROR(QStringLiteral("Download ended without a result"));
                m_pending.reset();
                setBusy(false);
            }
        },
        Qt::QueuedConnection);
    setBusy(true);
    worker->start();
}

// The record by value, as the queued signal delivers it.
void ReportPage::downloadFinished(int flag,
                                  tavlin::RawData data) { // NOLINT(performance-unnecessary-value-param)
    if (!m_pending) {
        return; // the download was stopped (program end): nothing of it is stored
    }
    const DownloadPatient patient = *std::exchange(m_pending, std::nullopt);
    setBusy(false);
    if (flag > 0) {
        QMessageBox::warning(&m_window, _("错误提示"), data.msg);
        return;
    }
    const ReportResult made = getReport(patient.userinfo, data);
    if (!made.ok) {
        TLOG_ERROR(fmt("Report for {0} not made: {1}", patient.userid, made.error));
        warn(&m_window, _("保存报告失败!"));
        return;
    }
    if (!insertReport({patient.userid, made.sn, timeStamp(m_clock.now()), made.path, projectOf(data),
                       formatReal(data.TS)})) {
        warn(&m_window, _("保存报告失败!"));
        return;
    }
    audit(Action::ReportMade, patient.userid, made.sn, projectOf(data));
    // The PDF is made now, in the background, so that the preview shows at once later.
    if (m_converter) {
        m_converter->request(made.path);
    }
    reloadHistory();
    inform(&m_window, _("新报告保存成功!"));
}

void ReportPage::preview() {
    if (m_chosen.isEmpty()) {
        inform(&m_window, _("请选择需要预览的报告!"));
        return;
    }
    m_form.tabWidget->setCurrentIndex(PagePreview);
    const QString path = reportDocumentPath(m_chosen, m_form.lineEdit_Info_Name_5->text().trimmed());
    audit(Action::ReportPreviewed, m_shownUserid, m_chosen);
    m_view->clearDocument();
    m_view->openDocument(path); // the view shows the zoom hint once its first page is up
}

void ReportPage::print() {
    if (m_chosen.isEmpty()) {
        inform(&m_window, _("请选择需要打印的报告!"));
        return;
    }
    const QString path = reportDocumentPath(m_chosen, m_form.lineEdit_Info_Name_5->text().trimmed());
    if (!m_printer) {
        TLOG_ERROR(fmt("No printer for report {0} of patient {1}", m_chosen, m_shownUserid));
        return;
    }
    audit(Action::ReportPrinted, m_shownUserid, m_chosen);
    m_printer->printDocument(path);
}

void ReportPage::removeChosen() {
    if (m_chosen.isEmpty()) {
        inform(&m_window, _("请选择需要删除的报告!"));
        return;
    }
    const QString sn = m_chosen;
    const QString userid = m_shownUserid; // the patient whose list the report was chosen from
    if (!confirmed(fmt(_("确定要删除记录 {0}？"), sn))) {
        return;
    }
    const DeletedReport deleted = deleteReport(sn, userid);
    switch (deleted.outcome) {
    case ReportDeletion::DocumentLocked:
        warn(&m_window, _("报告文件无法删除，报告未删除!"));
        return;
    case ReportDeletion::DatabaseFailed:
        warn(&m_window, _("删除报告失败!"));
        return;
    case ReportDeletion::Deleted:
        break;
    }
    audit(Action::ReportDeleted, userid, sn);
    for (const QString& document : deleted.documents) {
        if (!removeCachedPdf(document)) {
            TLOG_WARNING(fmt("PDF of report {0} of patient {1} not removed", sn, userid));
        }
    }
    reloadHistory();
    inform(&m_window, _("删除报告成功!"));
}

void ReportPage::stopDownload() {
    m_pending.reset();
    if (m_worker && m_worker->isRunning()) {
        m_worker->requestInterruption();
        m_worker->wait();
    }
    setBusy(false);
}

} // namespace tavlin
