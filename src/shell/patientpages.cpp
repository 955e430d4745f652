#include "shell/patientpages.h"

#include "base/clock.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "forms/freetextedit.h"
#include "shell/inputcheck.h"
#include "shell/pagemessages.h"
#include "shell/pages.h"
#include "shell/reportmessages.h"
#include "shell/serverstate.h"
#include "shell/tipwindow.h"
#include "shell/trashpage.h"
#include "store/audit.h"
#include "store/records.h"
#include "store/trash.h"
#include "ui_main.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QIntValidator>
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

    PatientListFiller(PatientPages& pages, QTableWidget& list, ResultSet result)
        : QObject(&pages), m_pages(pages), m_list(&list), m_result(std::move(result)) {
        setObjectName(objectNameOf());
    }
    ~PatientListFiller() override { restoreColumnSizing(); }
    PatientListFiller(const PatientListFiller&) = delete;
    PatientListFiller& operator=(const PatientListFiller&) = delete;

    static QString objectNameOf() { return QStringLiteral("patientListFiller"); }

    // Stops the filling started by an earlier refresh; its rows stay until the list is emptied.
    static void cancel(PatientPages& pages) {
        for (QObject* child : pages.children()) {
            if (child->objectName() == objectNameOf()) {
                delete child;
            }
        }
    }

    void start() {
        m_list->setRowCount(0);
        step();
    }

    void finish() { m_pages.filled(m_filled); }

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
            finish();
            deleteLater();
        }
    }

    // Columns sized to their contents would measure their texts again after every batch;
    // while the list fills they keep their width and are sized once at the end.
    void holdColumnSizing() {
        QHeaderView* header = m_list->horizontalHeader();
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
        QTableWidget* list = m_list;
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
                m_pages.addOneInfo(m_filled, m_result->row());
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

    PatientPages& m_pages;
    QPointer<QTableWidget> m_list;
    std::optional<ResultSet> m_result;
    QList<QHeaderView::ResizeMode> m_heldModes;
    int m_filled = 0;
};

// Empties the list and fills it from `result`; a row that cannot be read ends the filling and
// the rows read so far stay.
void fillPatientList(PatientPages& pages, QTableWidget& list, ResultSet result) {
    PatientListFiller::cancel(pages);
    auto* filler = new PatientListFiller(pages, list, std::move(result));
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

// The new-patient page has no ID field: the ID is given at saving.
PatientFields newPageFields(Ui_MainDialog& w) {
    return {nullptr,
            w.lineEdit_Info_Name,
            w.comboBox_Info_Sex,
            w.lineEdit_Info_Age,
            w.dateEdit_Info_CheckDate,
            w.dateEdit_Info_Deliver,
            w.qplaintextedit_Info_NoteInfo,
            w.qplaintextedit_Info_OtherInfo};
}

PatientFields editPageFields(Ui_MainDialog& w) {
    return {w.lineEdit_Edit_ID_2,
            w.lineEdit_Info_Name_2,
            w.comboBox_Info_Sex_2,
            w.lineEdit_Info_Age_2,
            w.dateEdit_Info_CheckDate_2,
            w.dateEdit_Info_Deliver_2,
            w.qplaintextedit_Info_NoteInfo_2,
            w.qplaintextedit_Info_OtherInfo_2};
}

PatientFields deletePageFields(Ui_MainDialog& w) {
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
Fill fillFromFirstRow(ResultSet& result, const PatientFields& f, Patient* shown = nullptr) {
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
    if (shown != nullptr) {
        *shown = p;
    }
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

enum class Refusal { None, Incomplete, NameRefused, AgeOutOfRange, DeliveryAfterCheck, TextTooLong };

// Why a patient as typed must not be saved; a blank date editor counts as no date.
Refusal refusalOf(const PatientFields& f) {
    const QString name = trimmed(f.name);
    const QString age = trimmed(f.age);
    if (name.isEmpty() || age.isEmpty()) {
        return Refusal::Incomplete;
    }
    // The Edit page shows the stored name read-only: a name stored by an earlier version is kept.
    if (!f.name->isReadOnly() && !nameAcceptable(name)) {
        return Refusal::NameRefused;
    }
    if (!ageAcceptable(age)) {
        return Refusal::AgeOutOfRange;
    }
    if (f.deliverDate->date() > f.checkDate->date()) {
        return Refusal::DeliveryAfterCheck;
    }
    if (trimmed(f.note).size() > forms::FreeTextEdit::kMaxLength ||
        trimmed(f.other).size() > forms::FreeTextEdit::kMaxLength) {
        return Refusal::TextTooLong;
    }
    return Refusal::None;
}

void warnOf(QWidget* window, Refusal refusal) {
    switch (refusal) {
    case Refusal::None:
        return;
    case Refusal::Incomplete:
        warn(window, _("内容不全，无法保存。"));
        return;
    case Refusal::NameRefused:
        warn(window,
             fmt(_("姓名须以字母开头，只能含字母、空格、撇号、连字符和间隔号，最多{0}个字，无法保存。"),
                 QString::number(kMaxNameLength)));
        return;
    case Refusal::TextTooLong:
        warn(window, fmt(_("备注和其它信息各最多{0}个字，无法保存。"),
                         QString::number(forms::FreeTextEdit::kMaxLength)));
        return;
    case Refusal::AgeOutOfRange:
        warn(window, _("年龄须在1到120岁之间，无法保存。"));
        return;
    case Refusal::DeliveryAfterCheck:
        warn(window, _("分娩日期晚于检查日期，无法保存。"));
        return;
    }
}

// Puts the focus where the refused value was typed.
void focusRefused(Refusal refusal, const PatientFields& f) {
    switch (refusal) {
    case Refusal::None:
        return;
    case Refusal::Incomplete:
        (f.name->text().trimmed().isEmpty() ? f.name : f.age)->setFocus();
        return;
    case Refusal::NameRefused:
        f.name->setFocus();
        return;
    case Refusal::TextTooLong:
        (trimmed(f.note).size() > forms::FreeTextEdit::kMaxLength ? f.note : f.other)->setFocus();
        return;
    case Refusal::AgeOutOfRange:
        f.age->setFocus();
        return;
    case Refusal::DeliveryAfterCheck:
        f.deliverDate->setFocus();
        return;
    }
}

// The patient as typed on a page; the sex is not read (every patient is stored with the one).
Patient typedPatient(const PatientFields& f) {
    Patient p;
    if (f.id != nullptr) {
        p.userid = trimmed(f.id);
    }
    p.name = trimmed(f.name);
    p.age = trimmed(f.age);
    p.noteinfo = trimmed(f.note);
    p.otherinfo = trimmed(f.other);
    p.checkdate = trimmed(f.checkDate);
    p.deliverdate = trimmed(f.deliverDate);
    return p;
}

// Whether the patient as typed is refused; if so, the focus goes to the refused value (the
// message is the pre-check's, shown before the save).
bool refusedAsTyped(const PatientFields& f) {
    const Refusal refusal = refusalOf(f);
    focusRefused(refusal, f);
    return refusal != Refusal::None;
}

} // namespace

void CurrentPatient::set(const QString& userid) {
    if (userid == m_id) {
        return;
    }
    m_id = userid;
    emit changed(m_id);
}

PatientPages::PatientPages(Ui_MainDialog& form, QWidget& window, Clock& clock, QObject* parent)
    : QObject(parent), m_form(form), m_window(window), m_clock(clock) {
    setUpList();
    m_ageValidator = new QIntValidator(1, 120, this);
    m_form.lineEdit_Info_Age->setValidator(m_ageValidator);
    m_form.lineEdit_Info_Age_2->setValidator(m_ageValidator);
    for (forms::FreeTextEdit* text :
         {m_form.qplaintextedit_Info_NoteInfo, m_form.qplaintextedit_Info_OtherInfo,
          m_form.qplaintextedit_Info_NoteInfo_2, m_form.qplaintextedit_Info_OtherInfo_2}) {
        text->onRefused([this](int limit) {
            warn(&m_window, fmt(_("粘贴的文字超过{0}个字，没有粘贴。"), QString::number(limit)));
        });
    }
}

void PatientPages::setUpList() {
    QTableWidget* list = m_form.tableWidget;
    m_columns = QStringList{_("ID号"), _("姓名"), _("性别")};
    list->setColumnCount(static_cast<int>(m_columns.size()));
    list->setHorizontalHeaderLabels(m_columns);
    QHeaderView* header = list->horizontalHeader();
    // ID and sex as wide as their texts, the name takes the rest: the list fits its width, so a
    // press never scrolls the ID out of sight and no horizontal scroll bar is needed.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideRight);
    // Sorted by a header press, by hand: sorting while the list fills would move rows that are
    // only partly filled.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &PatientPages::sortBy);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->setVisible(false);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The highlighted row is the current patient, however it was highlighted (mouse or keys).
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PatientPages::followSelection);
    // The window's font: the first family of "simsun.ttc" at 14 points.
    list->setFont(m_window.font());
    header->setFont(m_window.font());
}

void PatientPages::applyMode(Mode mode) {
    const bool editing = mode == Mode::Edit;
    Ui_MainDialog& w = m_form;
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
void PatientPages::showPatient(Mode mode) {
    if (m_current.isEmpty()) {
        return;
    }
    m_form.tabWidget->setCurrentIndex(PageEdit);
    std::optional<ResultSet> result = selectPatient(m_current.id());
    m_loaded.reset();
    if (!result) {
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, _("系统异常！"));
        }
        return;
    }
    Patient shown;
    if (fillFromFirstRow(*result, editPageFields(m_form), &shown) == Fill::Failed) {
        // What the page shows is not one whole record: it must not be saved.
        m_form.pushButton_Edit_Save->hide();
        return;
    }
    m_loaded = shown; // what a save checks the stored row against
    applyMode(mode);
    warnIfDeliveryAfterCheck(shown);
}

// Earlier versions stored a delivery after the check; such a record makes reports without days
// after delivery until it is corrected here.
void PatientPages::warnIfDeliveryAfterCheck(const Patient& shown) {
    const std::optional<QDate> checked = parseStoredDate(shown.checkdate);
    const std::optional<QDate> delivered = parseStoredDate(shown.deliverdate);
    if (!checked || !delivered || *delivered <= *checked) {
        return;
    }
    TLOG_WARNING(fmt("Patient {0}: stored delivery date after the check date", shown.userid));
    showMessage(&m_window, QMessageBox::Warning, _("提示"), _("此记录的分娩日期晚于检查日期。"),
                _("报告中的产后天数将留空。请点击“编辑”，更正分娩日期或检查日期后保存。"));
}

void PatientPages::refresh() {
    reload(false);
}

void PatientPages::search() {
    reload(true);
}

void PatientPages::reload(bool announceEmpty) {
    const QString search = trimmed(m_form.lineEdit_Query_Param);
    m_form.tableWidget->setCurrentItem(nullptr);
    m_current.clear();
    std::optional<ResultSet> result = selectPatients(search);
    if (!result) {
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, _("系统异常！"));
        }
        return;
    }
    m_announceEmpty = announceEmpty && !search.isEmpty();
    fillPatientList(*this, *m_form.tableWidget, std::move(*result));
}

void PatientPages::followSelection() {
    const QModelIndexList rows = m_form.tableWidget->selectionModel()->selectedRows(0);
    if (rows.isEmpty()) {
        return; // a cleared highlight leaves the patient the pages were told of
    }
    const QTableWidgetItem* item = m_form.tableWidget->item(rows.first().row(), 0);
    if (item == nullptr || item->text() == m_current.id()) {
        return;
    }
    m_current.set(item->text());
    // A press announces itself through pressRow; keys announce here.
    if (QApplication::mouseButtons() == Qt::NoButton) {
        emit rowPressed();
    }
}

void PatientPages::sortBy(int column) {
    QHeaderView* header = m_form.tableWidget->horizontalHeader();
    const bool again = m_sortColumn == column;
    m_sortColumn = column;
    m_sortOrder = again && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, m_sortOrder);
    applySort();
}

void PatientPages::applySort() {
    if (m_sortColumn < 0) {
        return;
    }
    // Rows move with their items, and the highlight with them; the current patient is kept by
    // its ID, never by a row number.
    QTableWidget* list = m_form.tableWidget;
    list->sortItems(m_sortColumn, m_sortOrder);
    if (const QTableWidgetItem* current = list->currentItem()) {
        list->scrollToItem(current);
    }
}

void PatientPages::filled(int rows) {
    applySort();
    if (rows == 0 && m_announceEmpty) {
        inform(&m_window, _("未找到患者。"));
    }
    m_announceEmpty = false;
}

void PatientPages::addOneInfo(int row_num, const QVariantList& row) {
    const Patient p = patientFromRow(row);
    m_form.tableWidget->setItem(row_num, 0, new QTableWidgetItem(_(p.userid)));
    auto* name = new QTableWidgetItem(_(p.name));
    name->setToolTip(name->text()); // the column is cut to the list's width
    m_form.tableWidget->setItem(row_num, 1, name);
    m_form.tableWidget->setItem(row_num, 2, new QTableWidgetItem(_(p.sex)));
}

void PatientPages::pressRow(int row) {
    if (const QTableWidgetItem* item = m_form.tableWidget->item(row, 0)) {
        m_current.set(item->text());
    }
    emit rowPressed();
}

void PatientPages::showNew() {
    m_form.tabWidget->setCurrentIndex(PageNew);
    m_form.tableWidget->setCurrentItem(nullptr);
    m_current.clear();
    const QDate today = m_clock.now().date();
    m_form.lineEdit_Info_Name->clear();
    m_form.comboBox_Info_Sex->setCurrentIndex(0);
    m_form.lineEdit_Info_Age->clear();
    m_form.dateEdit_Info_CheckDate->setDate(today);
    m_form.dateEdit_Info_Deliver->setDate(today);
    m_form.qplaintextedit_Info_NoteInfo->clear();
    m_form.qplaintextedit_Info_OtherInfo->clear();
}

void PatientPages::checkNew() {
    warnOf(&m_window, refusalOf(newPageFields(m_form)));
}

void PatientPages::saveNew() {
    const PatientFields fields = newPageFields(m_form);
    if (refusedAsTyped(fields)) {
        return;
    }
    Patient p = typedPatient(fields);
    // Whatever the selector shows, every patient is stored with the one sex.
    p.sex = patientSex();

    const std::optional<bool> sameName = patientNameExists(p.name);
    if (!sameName) {
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, _("保存失败！"));
        }
        return; // logged by the store; nothing stored
    }
    if (*sameName && !confirmed(_("当前名字存在重名, 是否保存？"))) {
        return;
    }
    // A failure leaves the page as typed, for another try.
    const std::optional<QString> userid = newPatientId(m_clock);
    if (!userid) {
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, _("保存失败！"));
        }
        return;
    }
    p.userid = *userid;
    if (!insertPatient(p)) {
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, _("保存失败！"));
        }
        return;
    }
    audit(Action::PatientCreated, p.userid);
    refresh();
    inform(&m_window, _("保存成功！"));
    m_form.lineEdit_Info_Name->clear();
    m_form.lineEdit_Info_Age->clear();
    m_form.qplaintextedit_Info_NoteInfo->clear();
    m_form.qplaintextedit_Info_OtherInfo->clear();
    showNew();
}

void PatientPages::display() {
    showPatient(Mode::Display);
}

void PatientPages::edit() {
    showPatient(Mode::Edit);
}

void PatientPages::checkEdit() {
    warnOf(&m_window, refusalOf(editPageFields(m_form)));
}

void PatientPages::saveEdit() {
    const PatientFields fields = editPageFields(m_form);
    if (refusedAsTyped(fields)) {
        return;
    }
    Patient p = typedPatient(fields);
    p.sex = patientSex();
    if (!m_loaded || m_loaded->userid != p.userid) {
        TLOG_ERROR(fmt("Edit page of {0} saved without the record it was filled from", p.userid));
        warn(&m_window, QStringLiteral("更新失败！"));
        return;
    }
    PatientSave saved = savePatient(*m_loaded, p);
    // Each conflict is shown with the other workstation's values; the operator may still
    // store the page's values over them, knowingly.
    while (saved.outcome == PatientSave::Outcome::Conflict) {
        const QString question =
            _("该患者已被其他工作站修改（姓名 {0}，年龄 {1}）。用本页内容覆盖？取消则显示当前内容。");
        if (!confirmed(fmt(question, saved.current.name, saved.current.age))) {
            showPatient(Mode::Edit);
            return;
        }
        m_loaded = saved.current;
        saved = savePatient(saved.current, p);
    }
    switch (saved.outcome) {
    case PatientSave::Outcome::Saved:
        break;
    case PatientSave::Outcome::Deleted:
        m_loaded.reset();
        warn(&m_window, _("该患者已在其他工作站删除，修改未保存。"));
        refresh();
        showNew();
        return;
    case PatientSave::Outcome::Failed:
    case PatientSave::Outcome::Conflict:
        // The page keeps what was typed, for the next try.
        if (!warnIfUnreachable(&m_window)) {
            warn(&m_window, QStringLiteral("更新失败！"));
        }
        return;
    }
    m_loaded.reset();
    audit(Action::PatientChanged, p.userid);
    refresh();
    inform(&m_window, _("更新成功！"));
    showNew();
}

void PatientPages::remove() {
    if (m_current.isEmpty()) {
        return;
    }
    // The patient shown and asked about is the one deleted.
    const QString userid = m_current.id();
    m_form.tabWidget->setCurrentIndex(PageDelete);
    std::optional<ResultSet> result = selectPatient(userid);
    if (!result) {
        warn(&m_window, _("系统异常！ 未找到当前要删除的记录！"));
        return;
    }
    if (fillFromFirstRow(*result, deletePageFields(m_form)) == Fill::Failed) {
        warn(&m_window, QStringLiteral("系统异常！"));
        return;
    }
    result.reset();
    const QString name = m_form.lineEdit_Info_Name_3->text();
    if (!confirmed(fmt(_("您确定要删除患者 {0}（ID号 {1}）的信息吗？"), name, userid) + keptForDaysNote())) {
        return;
    }
    if (!deletePatientKept(userid, m_clock.now())) {
        warn(&m_window, _("删除记录失败！"));
        return;
    }
    audit(Action::PatientDeleted, userid);
    m_current.clear();
    showNew();
    refresh();
    inform(&m_window, _("删除记录成功！"));
}

void PatientPages::showFind() {
    m_form.tabWidget->setCurrentIndex(PageFind);
    m_form.tableWidget->setCurrentItem(nullptr);
    m_current.clear();
    m_form.lineEdit_Query_ID_4->clear();
    m_form.lineEdit_Info_Name_4->clear();
    m_form.lineEdit_Info_Age_4->clear();
    m_form.comboBox_Info_Sex_4->setCurrentIndex(0);
}

void PatientPages::find() {
    m_current.clear();
    std::optional<ResultSet> result =
        findPatients(trimmed(m_form.lineEdit_Query_ID_4), trimmed(m_form.lineEdit_Info_Name_4),
                     trimmed(m_form.lineEdit_Info_Age_4));
    if (!result) {
        warn(&m_window, _("访问数据库异常！"));
        return;
    }
    m_announceEmpty = true;
    fillPatientList(*this, *m_form.tableWidget, std::move(*result));
}

} // namespace tavlin
