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

QString projectOf(const RawData& data) {
    return isFastAssessment(data) ? kFastProject : kStandardProject;
}

// Reports are looked up where they are written: under the working directory.
QString reportDocumentPath(const QString& sn, const QString& name) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(reportFileName(sn, name)));
}

// The stored path of a report document, resolved in the working directory; nothing unless it
// names a file in ./reports (a row never makes the program remove anything else).
std::optional<QString> storedDocumentPath(const QString& filepath) {
    const QString reports = QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("reports")));
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
    if (filepath.isEmpty() || QFileInfo(path).dir().absolutePath() != reports) {
        return std::nullopt;
    }
    return path;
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
    std::optional<ResultSet> result =
        selectTable(QStringLiteral("SELECT sn, reportdate, project, score, filepath FROM report "
                                   "WHERE userid = ? ORDER BY sn DESC"),
                    {report_page_userid});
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
    pending_download = DownloadPatient{report_page_userid,
                                       {.name = lineEdit_Info_Name_5->text().trimmed(),
                                        .sex = comboBox_Info_Sex_5->currentText().trimmed(),
                                        .age = lineEdit_Info_Age_5->text().trimmed(),
                                        .checkDate = dateText(dateEdit_Info_CheckDate_5->date()),
                                        .deliveryDate = dateText(dateEdit_Info_Deliver_5->date()),
                                        .note = qplaintextedit_Info_NoteInfo_5->toPlainText().trimmed(),
                                        .otherInfo = qplaintextEdit_Info_OtherInfo_5->toPlainText().trimmed(),
                                        .userid = lineEdit_Report_ID_5->text().trimmed()}};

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
    const bool stored =
        UpdateDB(QStringLiteral("INSERT INTO report (userid, sn, reportdate, filepath, project, score) "
                                "VALUES (?, ?, ?, ?, ?, ?)"),
                 {patient.userid, made.sn, timeStamp(systemClock().now()), made.path, projectOf(data),
                  formatReal(data.TS)});
    if (!stored) {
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
    documentView->openDocument(path); // the view shows the zoom hint once its first page is up
}

void m_window::btnPrintReport() {
    if (curr_report_sn.isEmpty()) {
        inform(this, _("请选择需要打印的报告!"));
        return;
    }
    const QString path = reportDocumentPath(curr_report_sn, lineEdit_Info_Name_5->text().trimmed());
    if (!printer) {
        TLOG_ERROR(fmt("No printer for {0}", path));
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
    // The report of this patient only: a number repeated after a clock change belongs to
    // another patient's report as well.
    std::optional<ResultSet> found =
        selectTable(QStringLiteral("SELECT filepath FROM report WHERE sn = ? AND userid = ?"), {sn, userid});
    if (!found) {
        warn(this, _("删除报告失败!"));
        return;
    }
    QStringList documents;
    for (ResultSet::Read read = found->next(); read != ResultSet::Read::End; read = found->next()) {
        if (read == ResultSet::Read::Failed) {
            warn(this, _("删除报告失败!"));
            return;
        }
        if (const std::optional<QString> path = storedDocumentPath(found->value(0).toString())) {
            documents << *path;
        } else {
            TLOG_WARNING(fmt("Report {0} names no document under ./reports; only its row is removed", sn));
        }
    }
    found.reset();

    // The documents are set aside first and removed only once the row is gone, so that the row
    // and the files on disk never disagree.
    QStringList setAside;
    const auto restore = [&setAside] {
        for (const QString& path : std::as_const(setAside)) {
            QFile::rename(path + QStringLiteral(".deleting"), path);
        }
    };
    for (const QString& path : std::as_const(documents)) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        if (!QFile::rename(path, path + QStringLiteral(".deleting"))) {
            TLOG_ERROR(fmt("Report document {0} cannot be removed", path));
            restore();
            warn(this, _("报告文件无法删除，报告未删除!"));
            return;
        }
        setAside << path;
    }
    if (!UpdateDB(QStringLiteral("DELETE FROM report WHERE sn = ? AND userid = ?"), {sn, userid})) {
        restore();
        warn(this, _("删除报告失败!"));
        return;
    }
    for (const QString& path : std::as_const(documents)) {
        if (setAside.contains(path) && !QFile::remove(path + QStringLiteral(".deleting"))) {
            TLOG_ERROR(fmt("Report document {0} set aside but not removed", path));
        }
        if (!removeCachedPdf(path)) {
            TLOG_WARNING(fmt("PDF of {0} not removed", path));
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
