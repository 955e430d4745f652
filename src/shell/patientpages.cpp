// Patient list and patient pages 0 to 3: new, display/edit, delete and find.
// The statements live in store/records; this file only moves texts between widgets and rows.

#include "base/clock.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "shell/inputcheck.h"
#include "shell/mainwindow.h"
#include "shell/pagemessages.h"
#include "shell/tipwindow.h"
#include "store/records.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

namespace tavlin {
namespace {

// Fills the list from a result in batches. The first batch is filled at once; a longer result
// goes on from the event loop, a batch per turn, so that the window stays responsive while a
// list of 100,000 patients fills. A new refresh or find drops the filling still under way.
class PatientListFiller final : public QObject {
public:
    static constexpr int kBatch = 4096;

    PatientListFiller(m_window& window, ResultSet result)
        : QObject(&window), m_target(window), m_list(window.tableWidget), m_result(std::move(result)) {
        setObjectName(objectNameOf());
    }
    ~PatientListFiller() override { restoreColumnSizing(); }
    PatientListFiller(const PatientListFiller&) = delete;
    PatientListFiller& operator=(const PatientListFiller&) = delete;

    static QString objectNameOf() { return QStringLiteral("patientListFiller"); }

    // Stops the filling started by an earlier refresh; its rows stay until the list is emptied.
    static void cancel(m_window& window) {
        for (QObject* child : window.children()) {
            if (child->objectName() == objectNameOf()) {
                delete child;
            }
        }
    }

    void start() {
        m_target.tableWidget->setRowCount(0);
        step();
    }

private:
    void step() {
        if (fillBatch()) {
            holdColumnSizing();
            QTimer::singleShot(0, this, &PatientListFiller::step);
        } else {
            // Finished: the statement is released now and cancel() no longer finds this filler.
            m_result.reset();
            setObjectName(QString());
            restoreColumnSizing();
            deleteLater();
        }
    }

    // Columns sized to their contents would measure their texts again after every batch;
    // while the list fills they keep their width and are sized once at the end.
    void holdColumnSizing() {
        QHeaderView* header = m_target.tableWidget->horizontalHeader();
        if (!m_heldModes.isEmpty()) {
            return;
        }
        for (int column = 0; column < header->count(); ++column) {
            m_heldModes << header->sectionResizeMode(column);
            header->setSectionResizeMode(column, QHeaderView::Interactive);
        }
    }

    void restoreColumnSizing() {
        if (m_list == nullptr) {
            return; // the window is going and took the list with it
        }
        QHeaderView* header = m_list->horizontalHeader();
        for (int column = 0; column < m_heldModes.size(); ++column) {
            header->setSectionResizeMode(column, m_heldModes[column]);
        }
        m_heldModes.clear();
    }

    // Adds up to kBatch rows; false once the result is read to its end or a row failed.
    // The view hears of the batch's cells once, not once per cell.
    bool fillBatch() {
        QTableWidget* list = m_target.tableWidget;
        QAbstractItemModel* model = list->model();
        const int first = m_filled;
        list->setRowCount(first + kBatch);
        ResultSet::Read read = ResultSet::Read::Row;
        {
            const QSignalBlocker quiet(model);
            while (m_filled < first + kBatch) {
                read = m_result->next();
                if (read != ResultSet::Read::Row) {
                    break;
                }
                m_target.addOneInfo(m_filled, m_result->row());
                ++m_filled;
            }
        }
        list->setRowCount(m_filled);
        if (m_filled > first) {
            emit model->dataChanged(model->index(first, 0),
                                    model->index(m_filled - 1, model->columnCount() - 1));
        }
        if (read == ResultSet::Read::Failed) {
            TLOG_ERROR(fmt("Reading the patient list stopped after {0} rows", QString::number(m_filled)));
        }
        return read == ResultSet::Read::Row;
    }

    m_window& m_target;
    QPointer<QTableWidget> m_list;
    std::optional<ResultSet> m_result;
    QList<QHeaderView::ResizeMode> m_heldModes;
    int m_filled = 0;
};

// Empties the list and fills it from `result`; a row that cannot be read ends the filling and
// the rows read so far stay.
void fillPatientList(m_window& window, ResultSet result) {
    PatientListFiller::cancel(window);
    auto* filler = new PatientListFiller(window, std::move(result));
    filler->start();
}

// The widgets of one page that show a patient.
struct PatientFields {
    QLineEdit* id;
    QLineEdit* name;
    QComboBox* sex;
    QLineEdit* age;
    QDateEdit* checkDate;
    QDateEdit* deliverDate;
    QPlainTextEdit* note;
    QPlainTextEdit* other;
};

PatientFields editPageFields(m_window& w) {
    return {w.lineEdit_Edit_ID_2,
            w.lineEdit_Info_Name_2,
            w.comboBox_Info_Sex_2,
            w.lineEdit_Info_Age_2,
            w.dateEdit_Info_CheckDate_2,
            w.dateEdit_Info_Deliver_2,
            w.qplaintextedit_Info_NoteInfo_2,
            w.qplaintextedit_Info_OtherInfo_2};
}

PatientFields deletePageFields(m_window& w) {
    return {w.lineEdit_Delete_ID_3,
            w.lineEdit_Info_Name_3,
            w.comboBox_Info_Sex_3,
            w.lineEdit_Info_Age_3,
            w.dateEdit_Info_CheckDate_3,
            w.dateEdit_Info_Deliver_3,
            w.qplaintextedit_Info_NoteInfo_3,
            w.qplaintextedit_Info_OtherInfo_3};
}

// A date editor cannot be empty: it shows a blank at its minimum date instead. Stepping onto
// today would pass a made-up date off as the stored one.
void blankDate(QDateEdit* edit) {
    edit->setSpecialValueText(QStringLiteral(" "));
    edit->setDate(edit->minimumDate());
}

void setDate(QDateEdit* edit, const QDate& date) {
    edit->setSpecialValueText(QString());
    edit->setDate(date);
}

// Empties every field from `from` on (0 = ID ... 7 = other information), so that nothing of
// the patient shown before stays beside the one being shown now.
void clearFrom(const PatientFields& f, int from) {
    const auto clearIf = [from](int index, auto&& clear) {
        if (index >= from) {
            clear();
        }
    };
    clearIf(0, [&] { f.id->clear(); });
    clearIf(1, [&] { f.name->clear(); });
    clearIf(2, [&] { f.sex->setCurrentIndex(-1); });
    clearIf(3, [&] { f.age->clear(); });
    clearIf(4, [&] { blankDate(f.checkDate); });
    clearIf(5, [&] { blankDate(f.deliverDate); });
    clearIf(6, [&] { f.note->clear(); });
    clearIf(7, [&] { f.other->clear(); });
}

enum class Fill { Filled, Failed };

// Shows the first row of `result` in `f`, in the page's order of fields. On any failure the
// failure is logged and the fields not yet filled are emptied.
Fill fillFromFirstRow(ResultSet& result, const PatientFields& f) {
    switch (result.next()) {
    case ResultSet::Read::Row:
        break;
    case ResultSet::Read::End:
        TLOG_ERROR(QStringLiteral("The current patient is no longer stored"));
        clearFrom(f, 0);
        return Fill::Failed;
    case ResultSet::Read::Failed:
        clearFrom(f, 0);
        return Fill::Failed;
    }
    const Patient p = patientFromRow(result.row());
    f.id->setText(p.userid);
    f.name->setText(p.name);
    // A stored sex other than the one item leaves the selector empty.
    f.sex->setCurrentIndex(p.sex == patientSex() ? 0 : -1);
    f.age->setText(p.age);
    const std::optional<QDate> checkDate = parseStoredDate(p.checkdate);
    if (!checkDate) {
        TLOG_ERROR(QStringLiteral("Stored check date of the patient does not parse"));
        clearFrom(f, 4);
        return Fill::Failed;
    }
    setDate(f.checkDate, *checkDate);
    const std::optional<QDate> deliverDate = parseStoredDate(p.deliverdate);
    if (!deliverDate) {
        TLOG_ERROR(QStringLiteral("Stored delivery date of the patient does not parse"));
        clearFrom(f, 5);
        return Fill::Failed;
    }
    setDate(f.deliverDate, *deliverDate);
    f.note->setPlainText(p.noteinfo);
    f.other->setPlainText(p.otherinfo);
    return Fill::Filled;
}

enum class Mode { Display, Edit };

void applyMode(m_window& w, Mode mode) {
    const bool editing = mode == Mode::Edit;
    for (QWidget* field : std::initializer_list<QWidget*>{
             w.lineEdit_Edit_ID_2, w.lineEdit_Info_Name_2, w.comboBox_Info_Sex_2, w.lineEdit_Info_Age_2,
             w.dateEdit_Info_CheckDate_2, w.dateEdit_Info_Deliver_2}) {
        field->setEnabled(editing);
    }
    for (QPlainTextEdit* text : {w.qplaintextedit_Info_NoteInfo_2, w.qplaintextedit_Info_OtherInfo_2}) {
        text->setEnabled(true);
        text->setReadOnly(!editing);
        text->setTextInteractionFlags(editing ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
        text->viewport()->setCursor(editing ? Qt::IBeamCursor : Qt::ArrowCursor);
    }
    w.pushButton_Edit_Save->setVisible(editing);
}

// Display and Edit: page 1 filled afresh from the database for the current patient.
void showPatient(m_window& w, Mode mode) {
    if (w.curr_userid.isEmpty()) {
        return;
    }
    w.tabWidget->setCurrentIndex(PageEdit);
    std::optional<ResultSet> result = selectPatient(w.curr_userid);
    if (!result) {
        warn(&w, _("系统异常！"));
        return;
    }
    if (fillFromFirstRow(*result, editPageFields(w)) == Fill::Failed) {
        // What the page shows is not one whole record: it must not be saved.
        w.pushButton_Edit_Save->hide();
        return;
    }
    applyMode(w, mode);
}

// An age the validator accepts as final; "0" or "00" can stand in the field while typing.
bool ageMissing(const QString& age) {
    return age.isEmpty() || !ageAcceptable(age);
}

} // namespace

void m_window::btnQuery() {
    const QString search = trimmed(lineEdit_Query_Param);
    tableWidget->setCurrentItem(nullptr);
    curr_userid.clear();
    std::optional<ResultSet> result = selectPatients(search);
    if (!result) {
        warn(this, _("系统异常！"));
        return;
    }
    fillPatientList(*this, std::move(*result));
}

void m_window::addOneInfo(int row_num, const QVariantList& row) {
    const Patient p = patientFromRow(row);
    tableWidget->setItem(row_num, 0, new QTableWidgetItem(_(p.userid)));
    tableWidget->setItem(row_num, 1, new QTableWidgetItem(_(p.name)));
    tableWidget->setItem(row_num, 2, new QTableWidgetItem(_(p.sex)));
}

void m_window::clkTableClieked(int row, int /*column*/) {
    if (const QTableWidgetItem* item = tableWidget->item(row, 0)) {
        curr_userid = item->text();
    }
    if (tabWidget->currentIndex() == PageReport) {
        btnReportWin();
    }
}

void m_window::btnNewUser() {
    tabWidget->setCurrentIndex(PageNew);
    tableWidget->setCurrentItem(nullptr);
    curr_userid.clear();
    const QDate today = systemClock().now().date();
    lineEdit_Info_Name->clear();
    comboBox_Info_Sex->setCurrentIndex(0);
    lineEdit_Info_Age->clear();
    dateEdit_Info_CheckDate->setDate(today);
    dateEdit_Info_Deliver->setDate(today);
    qplaintextedit_Info_NoteInfo->clear();
    qplaintextedit_Info_OtherInfo->clear();
}

void m_window::beforeQuery1() {
    if (trimmed(lineEdit_Info_Name).isEmpty() || ageMissing(trimmed(lineEdit_Info_Age))) {
        warn(this, _("内容不全，无法保存。"));
    }
}

void m_window::btnUserInfoNewSave() {
    Patient p;
    p.name = trimmed(lineEdit_Info_Name);
    p.age = trimmed(lineEdit_Info_Age);
    p.noteinfo = trimmed(qplaintextedit_Info_NoteInfo);
    p.otherinfo = trimmed(qplaintextedit_Info_OtherInfo);
    p.checkdate = trimmed(dateEdit_Info_CheckDate);
    p.deliverdate = trimmed(dateEdit_Info_Deliver);
    if (p.name.isEmpty()) {
        lineEdit_Info_Name->setFocus();
        return;
    }
    if (ageMissing(p.age)) {
        lineEdit_Info_Age->setFocus();
        return;
    }
    // Whatever the selector shows, every patient is stored with the one sex.
    p.sex = patientSex();

    const std::optional<bool> sameName = patientNameExists(p.name);
    if (!sameName) {
        return; // logged by the store; nothing stored
    }
    if (*sameName && !confirmed(_("当前名字存在重名, 是否保存？"))) {
        return;
    }
    const std::optional<QString> userid = newPatientId(systemClock());
    if (!userid) {
        warn(this, _("保存失败！"));
        return;
    }
    p.userid = *userid;
    if (!insertPatient(p)) {
        warn(this, _("保存失败！"));
        return;
    }
    btnQuery();
    inform(this, _("保存成功！"));
    lineEdit_Info_Name->clear();
    lineEdit_Info_Age->clear();
    qplaintextedit_Info_NoteInfo->clear();
    qplaintextedit_Info_OtherInfo->clear();
    btnNewUser();
}

void m_window::btnDispUser() {
    showPatient(*this, Mode::Display);
}

void m_window::btnEditUser() {
    showPatient(*this, Mode::Edit);
}

void m_window::beforeQuery() {
    if (ageMissing(trimmed(lineEdit_Info_Age_2))) {
        warn(this, _("内容不全，无法保存。"));
    }
}

void m_window::btnUserInfoEditSave() {
    Patient p;
    p.userid = trimmed(lineEdit_Edit_ID_2);
    p.name = trimmed(lineEdit_Info_Name_2);
    p.age = trimmed(lineEdit_Info_Age_2);
    p.noteinfo = trimmed(qplaintextedit_Info_NoteInfo_2);
    p.otherinfo = trimmed(qplaintextedit_Info_OtherInfo_2);
    p.checkdate = trimmed(dateEdit_Info_CheckDate_2);
    p.deliverdate = trimmed(dateEdit_Info_Deliver_2);
    if (p.name.isEmpty()) {
        lineEdit_Info_Name_2->setFocus();
        return;
    }
    if (ageMissing(p.age)) {
        lineEdit_Info_Age_2->setFocus();
        return;
    }
    p.sex = patientSex();
    if (!updatePatient(p)) {
        warn(this, QStringLiteral("更新失败！"));
        return;
    }
    btnQuery();
    inform(this, _("更新成功！"));
    btnNewUser();
}

void m_window::btnDeleteUser() {
    if (curr_userid.isEmpty()) {
        return;
    }
    // The patient shown and asked about is the one deleted.
    const QString userid = curr_userid;
    tabWidget->setCurrentIndex(PageDelete);
    std::optional<ResultSet> result = selectPatient(userid);
    if (!result) {
        warn(this, _("系统异常！ 未找到当前要删除的记录！"));
        return;
    }
    if (fillFromFirstRow(*result, deletePageFields(*this)) == Fill::Failed) {
        warn(this, QStringLiteral("系统异常！"));
        return;
    }
    result.reset();
    if (!confirmed(_("您确定要删除这条用户信息吗？"))) {
        return;
    }
    if (!deletePatient(userid)) {
        warn(this, _("删除记录失败！"));
        return;
    }
    curr_userid.clear();
    btnNewUser();
    btnQuery();
    inform(this, _("删除记录成功！"));
}

void m_window::btnQueryWin() {
    tabWidget->setCurrentIndex(PageFind);
    tableWidget->setCurrentItem(nullptr);
    curr_userid.clear();
    lineEdit_Query_ID_4->clear();
    lineEdit_Info_Name_4->clear();
    lineEdit_Info_Age_4->clear();
    comboBox_Info_Sex_4->setCurrentIndex(0);
}

void m_window::btnUserInfoQuery() {
    curr_userid.clear();
    std::optional<ResultSet> result = findPatients(
        trimmed(lineEdit_Query_ID_4), trimmed(lineEdit_Info_Name_4), trimmed(lineEdit_Info_Age_4));
    if (!result) {
        warn(this, _("访问数据库异常！"));
        return;
    }
    fillPatientList(*this, std::move(*result));
}

} // namespace tavlin
