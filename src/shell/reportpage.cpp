#include "shell/reportpage.h"

#include "base/clock.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config.h"
#include "device/comthread.h"
#include "device/recording.h"
#include "report/myreport.h"
#include "report/numbertext.h"
#include "report/pdfconvert.h"
#include "report/reportscores.h"
#include "shell/documentview.h"
#include "shell/pagemessages.h"
#include "shell/pages.h"
#include "shell/patientpages.h"
#include "shell/pendingreports.h"
#include "shell/printchoice.h"
#include "shell/printer.h"
#include "shell/reportmessages.h"
#include "shell/serverstate.h"
#include "shell/tipwindow.h"
#include "shell/trashpage.h"
#include "shell/trendpage.h"
#include "store/audit.h"
#include "store/documents.h"
#include "store/mysqlite.h"
#include "store/numbers.h"
#include "store/records.h"
#include "store/reports.h"
#include "store/trash.h"
#include "ui_main.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace tavlin {
namespace {

// Stored as written here; the history list shows them through the catalog.
const QString kFastProject = QStringLiteral("快速肌电评估");
const QString kStandardProject = QStringLiteral("标准肌电评估");

QString projectOf(const RawData& data) {
    return isFastAssessment(data) ? kFastProject : kStandardProject;
}

// Waiting reports are offered to the server this often while any wait.
constexpr int kPendingRetryMs = 60 * 1000;

} // namespace

ReportPage::ReportPage(Ui_MainDialog& form, QWidget& window, const CurrentPatient& patient,
                       const ShellParts& parts, QObject* parent)
    : QObject(parent), m_form(form), m_window(window), m_patient(patient),
      m_clock(parts.clock != nullptr ? *parts.clock : systemClock()), m_makeWorker(parts.makeDownloadWorker) {
    setUpList();
    setUpView(parts);
    m_form.label_Report_Progress->hide();
    m_form.progressBar_Report_Download->hide();
    // The page lays itself out in the room it is given and never makes the window wider than a
    // screen (on screens narrower than the clinics' it is cut instead).
    m_form.tabWidget->widget(PageReport)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_retry = new QTimer(this);
    m_retry->setInterval(kPendingRetryMs);
    connect(m_retry, &QTimer::timeout, this, [this] { storeWaitingReports(); });
    if (onServer()) {
        m_retry->start();
    }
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
    // The highlighted row is the chosen report, however it was highlighted (mouse or keys): the
    // buttons act on the report the operator sees highlighted.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ReportPage::followSelection);
    // The window's font: the first family of "simsun.ttc" at 14 points.
    list->setFont(m_window.font());
    list->horizontalHeader()->setFont(m_window.font());
}

void ReportPage::followSelection() {
    const QModelIndexList rows = m_form.tableWidget_History->selectionModel()->selectedRows(1);
    if (rows.isEmpty()) {
        m_chosen.clear(); // nothing highlighted: no button acts on a report the operator cannot see
        return;
    }
    if (const auto* item = m_form.tableWidget_History->item(rows.first().row(), 1)) {
        m_chosen = item->text();
    }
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
    connect(printer, &DocumentPrinter::printed, this, &ReportPage::printDone);
    connect(printer, &DocumentPrinter::printFailed, this, &ReportPage::printNotDone);
    m_chooser = parts.printChooser ? parts.printChooser : std::make_shared<PrintChooser>();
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
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, _("系统异常！ 未找到当前ID的记录！"));
        }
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
    storeWaitingReports();
    std::optional<ResultSet> result = selectReports(m_shownUserid);
    if (!result) {
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, QStringLiteral("访问数据库异常！"));
        }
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
        m_form.tableWidget_History->selectRow(row);
        m_chosen = item->text();
    }
}

void ReportPage::setBusy(bool busy) {
    m_form.pushButton_Report_Read->setEnabled(!busy);
    m_form.label_Report_Progress->setVisible(busy);
    m_form.progressBar_Report_Download->setVisible(busy);
    if (busy) {
        showProgress(DownloadProgress{});
    }
    QWidget* page = m_form.tabWidget->widget(PageReport);
    if (busy) {
        page->setCursor(Qt::WaitCursor);
    } else {
        page->unsetCursor();
    }
}

PatientDetails ReportPage::shownDetails() const {
    return {.name = m_form.lineEdit_Info_Name_5->text().trimmed(),
            .sex = m_form.comboBox_Info_Sex_5->currentText().trimmed(),
            .age = m_form.lineEdit_Info_Age_5->text().trimmed(),
            .checkDate = dateText(m_form.dateEdit_Info_CheckDate_5->date()),
            .deliveryDate = dateText(m_form.dateEdit_Info_Deliver_5->date()),
            .note = m_form.qplaintextedit_Info_NoteInfo_5->toPlainText().trimmed(),
            .otherInfo = m_form.qplaintextEdit_Info_OtherInfo_5->toPlainText().trimmed(),
            .userid = m_form.lineEdit_Report_ID_5->text().trimmed()};
}

QString ReportPage::documentPath(const QString& sn) const {
    return QDir::cleanPath(QDir::current().absoluteFilePath(
        namedDocument(reportDocuments(sn, m_shownUserid).value_or(QStringList()), sn)));
}

// The document the report's row names, as stored: a name corrected since leaves it as it was
// when the report was made. The name rebuilt from the patient's only for a row that names none.
QString ReportPage::namedDocument(const QStringList& stored, const QString& sn) const {
    for (const QString& filepath : stored) {
        if (!filepath.trimmed().isEmpty()) {
            return filepath;
        }
    }
    return reportFileName(sn, m_form.lineEdit_Info_Name_5->text().trimmed());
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
    m_pending = DownloadPatient{m_shownUserid, shownDetails()};

    if (m_worker) {
        m_worker->deleteLater(); // finished: its destruction does not wait
    }
    ComThread* worker = m_makeWorker ? m_makeWorker(this) : new ComThread(this);
    m_worker = worker;
    connect(worker, &ComThread::_signal_new_package, this, &ReportPage::downloadFinished,
            Qt::QueuedConnection);
    connect(worker, &ComThread::_signal_progress, this, &ReportPage::showProgress, Qt::QueuedConnection);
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
        // The worker's message first; under it what the operator can do about it.
        showMessage(&m_window, QMessageBox::Warning, _("错误提示"), data.msg,
                    downloadFailureText(data.failure, com_port()));
        return;
    }
    // On the server the number is claimed there; while it cannot be reached the report is
    // made with a number of this workstation and claimed when it is stored.
    bool claimed = onServer();
    const ReportResult made = claimed ? getReport(patient.userinfo, data, m_clock,
                                                  [&claimed](Clock& clock) {
                                                      std::optional<QString> sn = newReportNumber(clock);
                                                      if (!sn && serverUnreachable()) {
                                                          claimed = false;
                                                          sn = localReportNumber(clock);
                                                      }
                                                      return sn;
                                                  })
                                      : getReport(patient.userinfo, data, m_clock);
    if (!made.ok) {
        TLOG_ERROR(fmt("Report for {0} not made: {1}", patient.userid, made.error));
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, _("保存报告失败!"));
        }
        return;
    }
    const NewReport row{patient.userid, made.sn,         timeStamp(m_clock.now()),
                        made.path,      projectOf(data), formatReal(data.TS)};
    const bool stored = (claimed || !onServer()) &&
                        storeReport(row, scoreTexts(scoresOf(data)), encodeRecording(data.gathered),
                                    visitOf(patient.userinfo), {Action::ReportMade, projectOf(data)});
    if (!stored) {
        if (onServer() && keepPendingReport({row, claimed})) {
            m_retry->start();
            warn(&m_window, _("无法连接数据库服务器，新报告已保存在本机，服务器恢复后自动上传。"));
            return;
        }
        // Nothing of the report was stored: neither stays its document.
        if (!QFile::remove(made.path)) {
            TLOG_WARNING(fmt("Document of report {0}, which was not stored, not removed", made.sn));
        }
        warn(&m_window, _("保存报告失败!"));
        return;
    }
    // The PDF is made now, in the background, so that the preview shows at once later.
    if (m_converter) {
        m_converter->request(made.path);
    }
    reloadHistory();
    // Chosen at once, so that Preview shows it (when the list is this patient's).
    if (m_shownUserid == patient.userid) {
        selectReport(made.sn);
    }
    showMessage(&m_window, QMessageBox::Information, _("提示"), _("新报告保存成功!"),
                fmt(_("患者：{0}（ID {1}），报告编号 {2}"), patient.userinfo.name, patient.userid, made.sn));
}

void ReportPage::showProgress(const DownloadProgress& progress) {
    if (!m_pending) {
        return; // a late report of a download already handled
    }
    m_form.label_Report_Progress->setText(downloadProgressText(progress));
    QProgressBar* bar = m_form.progressBar_Report_Download;
    if (progress.stage == DownloadProgress::Stage::Receiving && progress.expectedBytes > 0) {
        bar->setRange(0, 1000);
        bar->setValue(
            static_cast<int>(std::min<qint64>(1000, progress.receivedBytes * 1000 / progress.expectedBytes)));
    } else if (progress.stage == DownloadProgress::Stage::Receiving && progress.limitMs > 0) {
        bar->setRange(0, progress.limitMs);
        bar->setValue(std::min(progress.elapsedMs, progress.limitMs));
    } else {
        bar->setRange(0, 0); // no end known: the bar only moves
    }
}

void ReportPage::selectReport(const QString& sn) {
    QTableWidget* list = m_form.tableWidget_History;
    for (int row = 0; row < list->rowCount(); ++row) {
        if (const auto* item = list->item(row, 1); item != nullptr && item->text() == sn) {
            list->selectRow(row);
            list->scrollToItem(item);
            m_chosen = sn;
            return;
        }
    }
}

void ReportPage::storeWaitingReports() {
    if (!onServer()) {
        return;
    }
    const PendingFlush flush = storePendingReports();
    if (flush.waiting == 0) {
        m_retry->stop();
    }
}

// The document of the chosen report in ./reports, fetched from the server when only it has
// it (the report was made on another workstation). Nothing, with the reason shown, when it
// cannot be had.
std::optional<QString> ReportPage::chosenDocument() {
    const std::optional<QStringList> stored = reportDocuments(m_chosen, m_shownUserid);
    if (!stored) {
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, QStringLiteral("访问数据库异常！"));
        }
        return std::nullopt;
    }
    if (stored->isEmpty() && onServer()) {
        warn(&m_window, _("该报告已在其他工作站删除。"));
        reloadHistory();
        return std::nullopt;
    }
    QString filepath = namedDocument(*stored, m_chosen);
    if (!onServer()) {
        // One workstation: the view and the printer tell of a missing file themselves.
        return QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
    }
    if (!isReportsPath(filepath)) {
        filepath = reportFileName(m_chosen, m_form.lineEdit_Info_Name_5->text().trimmed());
    }
    if (const DocumentResult fetched = fetchDocument(m_chosen, m_shownUserid, QDir::cleanPath(filepath));
        !fetched.ok) {
        TLOG_ERROR(fetched.error);
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, _("报告文件无法获取!"));
        }
        return std::nullopt;
    }
    return QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
}

void ReportPage::preview() {
    if (m_chosen.isEmpty()) {
        inform(&m_window, _("请选择需要预览的报告!"));
        return;
    }
    const std::optional<QString> document = chosenDocument();
    if (!document) {
        return;
    }
    m_form.tabWidget->setCurrentIndex(PagePreview);
    const QString& path = *document;
    audit(Action::ReportPreviewed, m_shownUserid, m_chosen);
    m_view->clearDocument();
    m_view->openDocument(path); // the view shows the zoom hint once its first page is up
}

void ReportPage::previewReport(const QString& sn) {
    selectReport(sn);
    m_chosen = sn;
    preview();
}

void ReportPage::print() {
    if (m_chosen.isEmpty()) {
        inform(&m_window, _("请选择需要打印的报告!"));
        return;
    }
    if (!m_printer) {
        TLOG_ERROR(fmt("No printer for report {0} of patient {1}", m_chosen, m_shownUserid));
        return;
    }
    const std::optional<QString> document = chosenDocument();
    if (!document) {
        return;
    }
    startPrint(*document);
}

// Asks where to (a printer, or a PDF file), sends, and tells the operator the outcome.
void ReportPage::startPrint(const QString& path) {
    if (m_printing) {
        return; // one print at a time, until its outcome has been shown
    }
    if (!QFileInfo(path).isFile()) {
        TLOG_WARNING(fmt("Report {0}: document to print is missing", reportNumberOf(path)));
        warn(&m_window, fmt(_("找不到报告文件：{0}"), QFileInfo(path).fileName()));
        return;
    }
    const std::optional<PrintOrder> order = choosePrintOrder(path);
    if (!order) {
        return;
    }
    m_printing = std::pair{QFileInfo(path).absoluteFilePath(), *order};
    m_form.pushButton_Preview_Print->setEnabled(false);
    audit(Action::ReportPrinted, m_shownUserid, m_chosen);
    m_printer->print(path, *order);
}

std::optional<PrintOrder> ReportPage::choosePrintOrder(const QString& path) {
    const QString name = QFileInfo(path).completeBaseName();
    if (m_chooser->printers().isEmpty()) {
        QMessageBox box(QMessageBox::Warning, _("提示"), _("没有找到打印机。"),
                        QMessageBox::Ok | QMessageBox::Cancel, &m_window);
        box.setInformativeText(_("可以把报告另存为PDF文件，以后再打印或发送。现在保存吗？"));
        if (box.exec() != QMessageBox::Ok) {
            return std::nullopt;
        }
        const QString file =
            m_chooser->chooseFile(&m_window, QDir::home().filePath(name + QStringLiteral(".pdf")));
        if (file.isEmpty()) {
            return std::nullopt;
        }
        return PrintOrder{.file = file};
    }
    return m_chooser->choosePrint(&m_window, name,
                                  hasCurrentPdf(path) ? pdfPageCount(pdfCachePath(path)) : 0);
}

void ReportPage::printDone(const QString& path) {
    if (!m_printing || m_printing->first != QFileInfo(path).absoluteFilePath()) {
        return;
    }
    const PrintOrder order = std::exchange(m_printing, std::nullopt)->second;
    m_form.pushButton_Preview_Print->setEnabled(true);
    if (order.toFile()) {
        showMessage(&m_window, QMessageBox::Information, _("提示"), _("报告已保存为PDF文件。"), order.file);
        return;
    }
    const QString printer = order.printer.isEmpty() ? _("默认打印机") : order.printer;
    QString detail = fmt(_("份数：{0}"), QString::number(order.copies));
    if (order.firstPage > 0) {
        detail += QLatin1Char('\n') + fmt(_("页码：{0} 至 {1}"), QString::number(order.firstPage),
                                          QString::number(std::max(order.firstPage, order.lastPage)));
    }
    showMessage(&m_window, QMessageBox::Information, _("提示"), fmt(_("报告已发送到打印机 {0}。"), printer),
                detail);
}

void ReportPage::printNotDone(const QString& path, const QString& error) {
    if (!m_printing || m_printing->first != QFileInfo(path).absoluteFilePath()) {
        return;
    }
    const PrintOrder order = std::exchange(m_printing, std::nullopt)->second;
    m_form.pushButton_Preview_Print->setEnabled(true);
    showMessage(&m_window, QMessageBox::Warning, _("提示"),
                order.toFile() ? _("报告没有保存为PDF文件。") : _("报告没有打印。"), error);
}

void ReportPage::removeChosen() {
    if (m_chosen.isEmpty()) {
        inform(&m_window, _("请选择需要删除的报告!"));
        return;
    }
    const QString sn = m_chosen;
    const QString userid = m_shownUserid; // the patient whose list the report was chosen from
    QString date;
    for (int row = 0; row < m_form.tableWidget_History->rowCount(); ++row) {
        const QTableWidgetItem* number = m_form.tableWidget_History->item(row, 1);
        const QTableWidgetItem* made = m_form.tableWidget_History->item(row, 2);
        if (number != nullptr && made != nullptr && number->text() == sn) {
            date = made->text();
        }
    }
    if (!confirmed(fmt(_("确定要删除患者 {1} 于 {2} 的报告 {0} 吗？"), sn,
                       m_form.lineEdit_Info_Name_5->text().trimmed(), date) +
                   keptForDaysNote())) {
        return;
    }
    const DeletedReport deleted = deleteReportKept(sn, userid, m_clock.now());
    switch (deleted.outcome) {
    case ReportDeletion::DocumentLocked:
        warn(&m_window, _("报告文件无法删除，报告未删除!"));
        return;
    case ReportDeletion::DatabaseFailed:
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, _("删除报告失败!"));
        }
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
