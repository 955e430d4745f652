// Report page 4 and preview page 5: the patient's details and report history, a new report
// read from the device, its preview, printing and deletion.

#include "base/clock.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "device/comthread.h"
#include "report/myreport.h"
#include "report/numbertext.h"
#include "report/pdfconvert.h"
#include "shell/documentview.h"
#include "shell/mainwindow.h"
#include "shell/pagemessages.h"
#include "shell/printer.h"
#include "shell/tipwindow.h"
#include "store/mysqlite.h"
#include "store/records.h"
#include "store/reports.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
constexpr int kFastSamples = 700;

QString projectOf(const RawData& data) {
    return data.EMGF.size() <= kFastSamples ? kFastProject : kStandardProject;
}

// Reports are looked up where they are written: under the working directory.
QString reportDocumentPath(const QString& sn, const QString& name) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(reportFileName(sn, name)));
}

} // namespace

void m_window::initPreviewView() {
    pdfConverter = new PdfConverter(defaultOfficeProgram(), this);
    auto* view = new PdfDocumentView(*pdfConverter, this);
    view->setFocusPolicy(Qt::WheelFocus);
    verticalLayout_preview->addWidget(view, 0);
    documentView = view;
    axWidget_Preview = view;
    setPrinter(new CupsPrinter(*pdfConverter, defaultLpProgram()));
}

void m_window::setPrinter(DocumentPrinter* replacement) {
    if (printer) {
        printer->deleteLater();
    }
    if (replacement != nullptr) {
        replacement->setParent(this);
    }
    printer = replacement;
}

void m_window::clearReportPatient() {
    report_page_userid.clear();
    lineEdit_Report_ID_5->clear();
    lineEdit_Info_Name_5->clear();
    comboBox_Info_Sex_5->setCurrentIndex(-1);
    lineEdit_Info_Age_5->clear();
    qplaintextedit_Info_NoteInfo_5->clear();
    qplaintextEdit_Info_OtherInfo_5->clear();
    tableWidget_History->setRowCount(0);
    curr_report_sn.clear();
}

// Fills the boxes from the patient's record; false (boxes emptied, message shown) when it
// cannot be read, so that no report is ever made from a half-filled page.
bool m_window::fillReportPatient(const QString& userid) {
    std::optional<ResultSet> result = selectPatient(userid);
    const ResultSet::Read read = result ? result->next() : ResultSet::Read::Failed;
    if (read == ResultSet::Read::Failed) {
        clearReportPatient();
        warn(this, _("系统异常！ 未找到当前ID的记录！"));
        return false;
    }
    const std::optional<Patient> patient =
        read == ResultSet::Read::Row ? std::optional(patientFromRow(result->row())) : std::nullopt;
    const std::optional<QDate> checked = patient ? parseStoredDate(patient->checkdate) : std::nullopt;
    const std::optional<QDate> delivered = patient ? parseStoredDate(patient->deliverdate) : std::nullopt;
    if (!checked || !delivered) {
        TLOG_ERROR(fmt("Patient {0} cannot be shown on the report page", userid));
        clearReportPatient();
        warn(this, QStringLiteral("系统异常！"));
        return false;
    }
    lineEdit_Report_ID_5->setText(patient->userid);
    lineEdit_Info_Name_5->setText(patient->name);
    comboBox_Info_Sex_5->setCurrentIndex(patient->sex == patientSex() ? 0 : -1);
    lineEdit_Info_Age_5->setText(patient->age);
    dateEdit_Info_CheckDate_5->setDate(*checked);
    dateEdit_Info_Deliver_5->setDate(*delivered);
    qplaintextedit_Info_NoteInfo_5->setPlainText(patient->noteinfo);
    qplaintextEdit_Info_OtherInfo_5->setPlainText(patient->otherinfo);
    for (QPlainTextEdit* text : {qplaintextedit_Info_NoteInfo_5, qplaintextEdit_Info_OtherInfo_5}) {
        text->setReadOnly(true);
        text->setTextInteractionFlags(Qt::NoTextInteraction);
        text->viewport()->setCursor(Qt::ArrowCursor);
    }
    report_page_userid = patient->userid;
    return true;
}

void m_window::btnReportWin() {
    if (curr_userid.isEmpty()) {
        return;
    }
    tabWidget->setCurrentIndex(PageReport);
    if (!fillReportPatient(curr_userid)) {
        return;
    }
    initHistoryReportTable();
}

// The list belongs to the patient whose details the page shows (normally `curr_userid`; the
// two differ only after the patient list was refreshed under a shown page).
void m_window::initHistoryReportTable() {
    std::optional<ResultSet> result = selectReports(report_page_userid);
    if (!result) {
        warn(this, QStringLiteral("访问数据库异常！"));
        return;
    }
    curr_report_sn.clear();
    tableWidget_History->setRowCount(0);
    for (int row_num = 0;; ++row_num) {
        const ResultSet::Read read = result->next();
        if (read == ResultSet::Read::Failed) {
            TLOG_ERROR(fmt("Reading the reports of {0} stopped at row {1}", report_page_userid,
                           QString::number(row_num)));
            break;
        }
        if (read == ResultSet::Read::End) {
            break;
        }
        tableWidget_History->insertRow(row_num);
        addReportInfo(row_num, result->row());
    }
}

void m_window::addReportInfo(int row_num, const QVariantList& row) {
    const QStringList cells{QString::number(row_num + 1), row.value(0).toString(), row.value(1).toString(),
                            row.value(2).toString(), row.value(3).toString()};
    for (int column = 0; column < cells.size(); ++column) {
        tableWidget_History->setItem(row_num, column, new QTableWidgetItem(_(cells[column])));
    }
}

void m_window::clkHistoryTableClieked(int row, int /*column*/) {
    if (const auto* item = tableWidget_History->item(row, 1)) {
        curr_report_sn = item->text();
    }
}

void m_window::setReportBusy(bool busy) {
    pushButton_Report_Read->setEnabled(!busy);
    QWidget* page = tabWidget->widget(PageReport);
    if (busy) {
        page->setCursor(Qt::WaitCursor);
    } else {
        page->unsetCursor();
    }
}

void m_window::btnReadNewReport() {
    // One download at a time, until its result has been handled.
    if ((device_thread && device_thread->isRunning()) || pending_download) {
        return;
    }
    if (report_page_userid.isEmpty()) {
        warn(this, _("系统异常！ 未找到当前ID的记录！"));
        return;
    }
    pending_download = DownloadPatient{
        report_page_userid,
        {lineEdit_Info_Name_5->text().trimmed(), comboBox_Info_Sex_5->currentText().trimmed(),
         lineEdit_Info_Age_5->text().trimmed(), dateText(dateEdit_Info_CheckDate_5->date()),
         dateText(dateEdit_Info_Deliver_5->date()), qplaintextedit_Info_NoteInfo_5->toPlainText().trimmed(),
         qplaintextEdit_Info_OtherInfo_5->toPlainText().trimmed(), lineEdit_Report_ID_5->text().trimmed()}};

    if (device_thread) {
        device_thread->deleteLater(); // finished: its destruction does not wait
    }
    ComThread* worker = makeDownloadWorker ? makeDownloadWorker(this) : new ComThread(this);
    device_thread = worker;
    connect(worker, &ComThread::_signal_new_package, this, &m_window::sglReadFinished, Qt::QueuedConnection);
    // A worker that ended without a result must not leave the page busy.
    connect(
        worker, &QThread::finished, this,
        [this, worker] {
            if (device_thread == worker && pending_download) {
                TLOG_ERROR(QStringLiteral("Download ended without a result"));
                pending_download.reset();
                setReportBusy(false);
            }
        },
        Qt::QueuedConnection);
    setReportBusy(true);
    worker->start();
}

// The record by value, as the queued signal delivers it.
void m_window::sglReadFinished(int flag,
                               tavlin::RawData data) { // NOLINT(performance-unnecessary-value-param)
    if (!pending_download) {
        return; // the download was stopped (program end): nothing of it is stored
    }
    const DownloadPatient patient = *std::exchange(pending_download, std::nullopt);
    setReportBusy(false);
    if (flag > 0) {
        QMessageBox::warning(this, _("错误提示"), data.msg);
        return;
    }
    const ReportResult made = getReport(patient.userinfo, data);
    if (!made.ok) {
        TLOG_ERROR(fmt("Report for {0} not made: {1}", patient.userid, made.error));
        warn(this, _("保存报告失败!"));
        return;
    }
    if (!insertReport({patient.userid, made.sn, timeStamp(systemClock().now()), made.path, projectOf(data),
                       formatReal(data.TS)})) {
        warn(this, _("保存报告失败!"));
        return;
    }
    // The PDF is made now, in the background, so that the preview shows at once later.
    if (pdfConverter) {
        pdfConverter->request(made.path);
    }
    initHistoryReportTable();
    inform(this, _("新报告保存成功!"));
}

void m_window::btnPreviewReport() {
    if (curr_report_sn.isEmpty()) {
        inform(this, _("请选择需要预览的报告!"));
        return;
    }
    tabWidget->setCurrentIndex(PagePreview);
    const QString path = reportDocumentPath(curr_report_sn, lineEdit_Info_Name_5->text().trimmed());
    documentView->clearDocument();
    documentView->openDocument(path);
    QMessageBox::warning(this, _("提示"), _("如预览报告过小可按住ctrl并使用鼠标滚轮放大"));
}

void m_window::btnPrintReport() {
    if (curr_report_sn.isEmpty()) {
        inform(this, _("请选择需要打印的报告!"));
        return;
    }
    const QString path = reportDocumentPath(curr_report_sn, lineEdit_Info_Name_5->text().trimmed());
    if (!printer) {
        TLOG_ERROR(fmt("No printer for report {0} of patient {1}", curr_report_sn, report_page_userid));
        return;
    }
    printer->printDocument(path);
}

void m_window::btnDeleteReport() {
    if (curr_report_sn.isEmpty()) {
        inform(this, _("请选择需要删除的报告!"));
        return;
    }
    const QString sn = curr_report_sn;
    const QString userid = report_page_userid; // the patient whose list the report was chosen from
    if (!confirmed(fmt(_("确定要删除记录 {0}？"), sn))) {
        return;
    }
    const DeletedReport deleted = deleteReport(sn, userid);
    switch (deleted.outcome) {
    case ReportDeletion::DocumentLocked:
        warn(this, _("报告文件无法删除，报告未删除!"));
        return;
    case ReportDeletion::DatabaseFailed:
        warn(this, _("删除报告失败!"));
        return;
    case ReportDeletion::Deleted:
        break;
    }
    for (const QString& document : deleted.documents) {
        if (!removeCachedPdf(document)) {
            TLOG_WARNING(fmt("PDF of report {0} of patient {1} not removed", sn, userid));
        }
    }
    initHistoryReportTable();
    inform(this, _("删除报告成功!"));
}

void m_window::stopDownload() {
    pending_download.reset();
    if (device_thread && device_thread->isRunning()) {
        device_thread->requestInterruption();
        device_thread->wait();
    }
    setReportBusy(false);
}

} // namespace tavlin
