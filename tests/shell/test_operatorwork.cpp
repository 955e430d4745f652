// What keeps an operator's work and the record right in the real main window (offscreen, real
// info.sqlite): Escape and the close button, the highlighted patient, dates and ages at saving,
// the names that can be typed, and the patient list's search, sorting and fit.
#include "base/clock.h"
#include "base/i18n.h"
#include "base/text.h"
#include "forms/freetextedit.h"
#include "modalboxes.h"
#include "shell/inputcheck.h"
#include "shell/mainwindow.h"
#include "shell/patientpages.h"
#include "shell/tipwindow.h"
#include "shell/trashpage.h"
#include "store/records.h"
#include "workingdir.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace tavlin;

namespace {

// The fixed present of the tests: the window reads its time from a ManualClock set to this, so
// expected dates do not depend on the day of the run. The dates in patient() lie before it.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 30));

// Builds a record that differs from the others only in ID and name. The values are given by
// position, so their order must follow the members of Patient. Age 30 lies inside the 1 to 120
// that saving accepts.
Patient patient(const QString& userid, const QString& name) {
    return Patient{userid,
                   name,
                   patientSex(),
                   QStringLiteral("30"),
                   QStringLiteral("2026/01/02"),
                   QStringLiteral("2025/12/01"),
                   QString(),
                   QString()};
}

// Types `text` key by key, so that the field's validator sees every key.
void type(QLineEdit* edit, const QString& text) {
    // The character travels as the event's text with an unknown key code, so letters without a key
    // of their own, such as 王 or é, are typed in the same way as ASCII.
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Reads one column from top to bottom in the order the rows stand now, so a comparison checks both
// content and sorting. Column 0 holds the ID, 1 the name and 2 the sex; every cell read must hold
// an item.
QStringList column(const QTableWidget* list, int c) {
    QStringList out;
    for (int row = 0; row < list->rowCount(); ++row) {
        out << list->item(row, c)->text();
    }
    return out;
}

} // namespace

// Drives one real main window per test. Qt Test calls init() and cleanup() around each test
// function, and around each data row of it, so no records, typed text or dialog answers pass from
// one case to the next. A typical test seeds records, acts through keys, clicks or the window's
// slots, then checks the page, the store and the boxes that m_dialogs recorded.
class TestOperatorWork : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void escapeKeepsTypedWork_data();
    void escapeKeepsTypedWork();
    void returnInAFieldPressesNoButton_data();
    void returnInAFieldPressesNoButton();
    void closeAsks_data();
    void closeAsks();
    void highlightedRowIsCurrent_data();
    void highlightedRowIsCurrent();
    void deletionQuestionsDefaultToCancel();
    void newPageOpensWithToday();
    void saveChecksDatesAndAge_data();
    void saveChecksDatesAndAge();
    void nameRule_data();
    void nameRule();
    void longPasteIsBounded();
    void searchByEnter_data();
    void searchByEnter();
    void sortingKeepsRowsWhole();
    void listFitsWithoutHorizontalScrolling();

private:
    void seed(const QList<Patient>& patients);
    void pressRow(int row);

    std::unique_ptr<test::WorkingDir> m_work;
    // Owns the clock that the window holds only as a raw pointer, so it has to outlive m_w.
    // Declared before m_w, it is also destroyed after it.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<m_window> m_w;
    // Answers and records the modal boxes. Without an answer, a modal box would block the test
    // inside the call that opened it.
    std::unique_ptr<test::ModalAnswerer> m_dialogs;
};

void TestOperatorWork::init() {
    // The expected messages in this file are the Chinese texts, so no translation catalog may be
    // set.
    setCatalog(nullptr);
    m_work = std::make_unique<test::WorkingDir>(test::kProgramFiles);
    // A failed check in init() makes Qt Test skip the test function, so no test runs without its
    // working directory.
    QVERIFY(m_work->ready());
    m_clock = std::make_unique<ManualClock>(kNow);
    ShellParts parts;
    // The window borrows the clock. Tests move its time later with m_clock->set().
    parts.clock = m_clock.get();
    m_w = std::make_unique<m_window>(parts);
    m_w->timer()->stop(); // no login dialog
    m_dialogs = std::make_unique<test::ModalAnswerer>();
}

// The order matters: the window goes while its clock still exists, the database is closed once no
// window uses it, and the working directory goes last, when no open database is left. The clock
// stays until the next init() replaces it, by which time m_w is already empty.
void TestOperatorWork::cleanup() {
    m_dialogs.reset();
    m_w.reset();
    closeDB();
    m_work.reset();
}

// Writes the records straight to the store, past the pages and their checks, then refreshes the
// list so that it shows them. A failed QVERIFY here marks the test as failed but returns only from
// seed(), not from the caller.
void TestOperatorWork::seed(const QList<Patient>& patients) {
    for (const Patient& p : patients) {
        QVERIFY(insertPatient(p));
    }
    m_w->patientPages().refresh();
}

void TestOperatorWork::pressRow(int row) {
    QTableWidget* list = m_w->form().tableWidget;
    // visualItemRect() answers in viewport coordinates, and an item view takes its mouse events on
    // the viewport, so both events below go there and not to the table itself. The row must be
    // scrolled into view for the point to hit it.
    const QPoint at = list->visualItemRect(list->item(row, 0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

void TestOperatorWork::escapeKeepsTypedWork_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("name field") << "name";
    QTest::newRow("patient list") << "list";
    QTest::newRow("page") << "page";
    QTest::newRow("window") << "window";
}

void TestOperatorWork::escapeKeepsTypedWork() {
    QFETCH(QString, focus);
    seed({patient("260101000000", "Kept")});
    m_w->btnNewUser();
    Ui_MainDialog& f = m_w->form();
    type(f.lineEdit_Info_Name, QStringLiteral("Half Typed"));
    // An age of one digit stands for a field left in the middle of typing. setText() puts it there
    // without key events.
    f.lineEdit_Info_Age->setText(QStringLiteral("3"));
    // The key is sent directly to this widget, whichever one has the focus. Each data row thus
    // starts Escape at a different place, from where it may travel up through the parents to the
    // window.
    QWidget* target = focus == "name"   ? static_cast<QWidget*>(f.lineEdit_Info_Name)
                      : focus == "list" ? static_cast<QWidget*>(f.tableWidget)
                      : focus == "page" ? f.tabWidget->currentWidget()
                                        : static_cast<QWidget*>(m_w.get());
    for (int i = 0; i < 3; ++i) { // one Escape too many after a menu, and more
        QTest::keyClick(target, Qt::Key_Escape);
    }
    QVERIFY(m_w->isVisible());
    QCOMPARE(f.lineEdit_Info_Name->text(), QStringLiteral("Half Typed"));
    QCOMPARE(f.lineEdit_Info_Age->text(), QStringLiteral("3"));
    QCOMPARE(f.tabWidget->currentIndex(), int(PageNew));
    // Escape must not even raise a question: the work stays without the operator having to answer
    // anything.
    QVERIFY(m_dialogs->boxes().isEmpty());
}

void TestOperatorWork::returnInAFieldPressesNoButton_data() {
    QTest::addColumn<QString>("lastButton");
    QTest::newRow("after New") << "pushButton_Main_New";
    QTest::newRow("after Delete") << "pushButton_Main_Delete";
    QTest::newRow("after Exit") << "pushButton_Main_Exit";
}

// The last button pressed must not become the answer to Return in a field typed afterwards.
void TestOperatorWork::returnInAFieldPressesNoButton() {
    QFETCH(QString, lastButton);
    seed({patient("260101000000", "Kept")});
    // A current patient is needed, so that the Delete row of the data has somebody to ask about.
    pressRow(0);
    Ui_MainDialog& f = m_w->form();
    m_w->activateWindow();
    // Qt gives a widget the keyboard focus only in the active window, so the focus steps depend on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    auto* button = m_w->findChild<QPushButton*>(lastButton);
    m_dialogs->acceptConfirmation = false; // the deletion is declined, the exit question too
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space); // pressed from the keyboard, so it keeps the focus
    QVERIFY(m_w->isVisible());
    // Drops the boxes that the button itself raised. The check for no boxes at the end then speaks
    // only of Return and Enter.
    m_dialogs->take();
    m_w->activateWindow(); // back from the modal question
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    m_w->btnNewUser();
    f.lineEdit_Info_Name->setFocus();
    QCOMPARE(QApplication::focusWidget(), f.lineEdit_Info_Name);
    type(f.lineEdit_Info_Name, QStringLiteral("Half Typed"));
    // Return and the keypad's Enter are different key codes in Qt, so both are tried.
    QTest::keyClick(f.lineEdit_Info_Name, Qt::Key_Return);
    QTest::keyClick(f.lineEdit_Info_Name, Qt::Key_Enter);
    QVERIFY(m_w->isVisible());
    QCOMPARE(f.tabWidget->currentIndex(), int(PageNew));
    QCOMPARE(f.lineEdit_Info_Name->text(), QStringLiteral("Half Typed"));
    QVERIFY(m_dialogs->boxes().isEmpty());
}

void TestOperatorWork::closeAsks_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no keeps the window") << false;
    QTest::newRow("yes ends") << true;
}

void TestOperatorWork::closeAsks() {
    QFETCH(bool, yes);
    m_dialogs.reset(); // this box is answered here
    type(m_w->form().lineEdit_Info_Name, QStringLiteral("Typed"));
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Registered before close(), because close() returns only after the question has been
    // answered. The lambda writes to the locals by reference while close() is still running. If no
    // box appeared, text would stay empty and defaultButton would stay NoButton, and the
    // comparisons below would fail.
    test::whenShown<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        defaultButton = box->standardButton(box->defaultButton());
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    m_w->close();
    QCOMPARE(text, QStringLiteral("确定要退出吗？"));
    QCOMPARE(defaultButton, QMessageBox::No);
    // Answering No has to leave the window open, answering Yes has to hide it. The typed name is
    // still in the field in both cases.
    QCOMPARE(m_w->isVisible(), !yes);
    QCOMPARE(m_w->form().lineEdit_Info_Name->text(), QStringLiteral("Typed"));
}

void TestOperatorWork::highlightedRowIsCurrent_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("delete") << "delete";
    QTest::newRow("edit") << "edit";
    QTest::newRow("read") << "read";
    QTest::newRow("report page follows the keys") << "follow";
}

void TestOperatorWork::highlightedRowIsCurrent() {
    QFETCH(QString, action);
    seed({patient("260103000000", "Anna"), patient("260102000000", "Berta"),
          patient("260101000000", "Clara")});
    Ui_MainDialog& f = m_w->form();
    // The mouse chooses Anna and the keys then move to Clara. An action that still used the
    // clicked row instead of the highlighted one would show or delete Anna, which the checks below
    // would catch.
    pressRow(0);
    if (action == "follow") {
        // The report page is opened before the keys move, so this row of the data shows that an
        // open page follows the highlight without being opened again.
        m_w->btnReportWin();
        QCOMPARE(f.lineEdit_Info_Name_5->text(), QStringLiteral("Anna"));
    }
    f.tableWidget->setFocus();
    QTest::keyClick(f.tableWidget, Qt::Key_Down);
    QTest::keyClick(f.tableWidget, Qt::Key_Down);
    // Two steps down from row 0 give row 2, Clara. The window's current ID must agree with the
    // table's current row.
    QCOMPARE(f.tableWidget->currentRow(), 2);
    QCOMPARE(m_w->curr_userid(), QStringLiteral("260101000000"));

    if (action == "delete") {
        // Queues a yes for the deletion question that btnDeleteUser() asks before it returns.
        m_dialogs->confirmationAnswers << true;
        m_w->btnDeleteUser();
        // value(0) gives an empty string when no box was shown, so a missing question fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(m_dialogs->shown().value(0),
                 QStringLiteral("tip:您确定要删除患者 Clara（ID号 260101000000）的信息吗？") +
                     keptForDaysNote());
        QCOMPARE(column(f.tableWidget, 1), (QStringList{"Anna", "Berta"}));
    } else if (action == "edit") {
        m_w->btnEditUser();
        QCOMPARE(f.lineEdit_Edit_ID_2->text(), QStringLiteral("260101000000"));
        QCOMPARE(f.lineEdit_Info_Name_2->text(), QStringLiteral("Clara"));
        // isVisibleTo() asks whether the button would show whenever the window does, so the result
        // does not depend on the window being on screen.
        QVERIFY(f.pushButton_Edit_Save->isVisibleTo(m_w.get()));
    } else if (action == "read") {
        m_w->btnReportWin();
        QCOMPARE(f.lineEdit_Info_Name_5->text(), QStringLiteral("Clara"));
    } else {
        QCOMPARE(f.tabWidget->currentIndex(), int(PageReport));
        QCOMPARE(f.lineEdit_Info_Name_5->text(), QStringLiteral("Clara"));
    }
}

// A deletion question names what it deletes, shows it whole, and Return alone answers Cancel.
void TestOperatorWork::deletionQuestionsDefaultToCancel() {
    TipWindow tip;
    // The name is long so that the text has to wrap; a short one would fit on one line and prove
    // nothing about the layout.
    const QString text = QStringLiteral(
        "您确定要删除患者 Maria-José O'Brien·Müller-Lüdenscheidt（ID号 260101000000）的信息吗？");
    tip.InitBase(0, text);
    tip.show();
    QVERIFY(tip.isVisible());
    QVERIFY(tip.pushButton_Cancel->isDefault());
    QVERIFY(!tip.pushButton_OK->isDefault());
    QVERIFY(tip.label_tips->wordWrap());
    // heightForWidth() is the height the wrapped text needs at the label's present width. A lower
    // label would cut off lines, and with them perhaps the ID.
    QVERIFY(tip.label_tips->height() >= tip.label_tips->heightForWidth(tip.label_tips->width()));
    QVERIFY(tip.pushButton_OK->geometry().top() >= tip.label_tips->geometry().bottom());
    QVERIFY(tip.rect().contains(tip.pushButton_Cancel->geometry()));
    // Sent to the dialog and not to a button, so it is the default button that answers, here
    // Cancel.
    QTest::keyClick(&tip, Qt::Key_Return);
    QCOMPARE(tip.result(), int(QDialog::Rejected));
    QCOMPARE(tip.flag, 0);
}

void TestOperatorWork::newPageOpensWithToday() {
    Ui_MainDialog& f = m_w->form();
    // As the window opens, and after the New button.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(f.tabWidget->currentIndex(), int(PageNew));
        QCOMPARE(f.dateEdit_Info_CheckDate->date(), kNow.date());
        QCOMPARE(f.dateEdit_Info_Deliver->date(), kNow.date());
        // Moves the clock from 14 to 17 March and back. The New button has to read the clock at
        // each press: dates kept from the window's start would fail the next check, and dates kept
        // from the 17th would fail the second pass.
        m_clock->set(kNow.addDays(3));
        m_w->btnNewUser();
        QCOMPARE(f.dateEdit_Info_CheckDate->date(), kNow.addDays(3).date());
        m_clock->set(kNow);
        m_w->btnNewUser();
    }
}

void TestOperatorWork::saveChecksDatesAndAge_data() {
    QTest::addColumn<bool>("editPage");
    QTest::addColumn<QString>("age");
    QTest::addColumn<int>("deliveryAfterCheckDays");
    QTest::addColumn<QString>("refusal"); // empty: saved

    const QString range = QStringLiteral("年龄须在1到120岁之间，无法保存。");
    const QString order = QStringLiteral("分娩日期晚于检查日期，无法保存。");
    // Every case runs on both pages, because each has its own fields and Save button. The ages 0,
    // 1, 120 and 121 lie on both sides of the two limits, and the delivery offsets 0 and 1 on both
    // sides of the date rule.
    for (const bool edit : {false, true}) {
        const QByteArray page = edit ? "edit: " : "new: ";
        QTest::newRow(page + "age 0") << edit << "0" << 0 << range;
        QTest::newRow(page + "age 121") << edit << "121" << 0 << range;
        QTest::newRow(page + "age 1") << edit << "1" << 0 << "";
        QTest::newRow(page + "age 120") << edit << "120" << -30 << "";
        // An empty age counts as missing content and not as a number out of range, so it has its
        // own message.
        QTest::newRow(page + "no age") << edit << "" << 0 << "内容不全，无法保存。";
        QTest::newRow(page + "delivery a day after check") << edit << "30" << 1 << order;
        QTest::newRow(page + "delivery on the check day") << edit << "30" << 0 << "";
    }
}

void TestOperatorWork::saveChecksDatesAndAge() {
    QFETCH(bool, editPage);
    QFETCH(QString, age);
    QFETCH(int, deliveryAfterCheckDays);
    QFETCH(QString, refusal);
    Ui_MainDialog& f = m_w->form();
    const Patient before = patient("260101000000", "Dora");
    seed({before});
    QLineEdit* ageField = f.lineEdit_Info_Age;
    QDateEdit* check = f.dateEdit_Info_CheckDate;
    QDateEdit* deliver = f.dateEdit_Info_Deliver;
    QPushButton* save = f.pushButton_New_Save;
    // The Edit page has its own set of widgets. From here on the pointers name the fields of the
    // page under test, and the steps after this branch are the same for both.
    if (editPage) {
        pressRow(0);
        m_w->btnEditUser();
        ageField = f.lineEdit_Info_Age_2;
        check = f.dateEdit_Info_CheckDate_2;
        deliver = f.dateEdit_Info_Deliver_2;
        save = f.pushButton_Edit_Save;
    } else {
        m_w->btnNewUser();
        type(f.lineEdit_Info_Name, QStringLiteral("Emma"));
    }
    ageField->setText(age); // past the validator, as a pasted or half-typed value stands
    // Counted from the check date that the page shows. On the New page that is 14 March, so an
    // offset of 1 gives 15 March and is refused, while -30 gives 12 February and is saved.
    deliver->setDate(check->date().addDays(deliveryAfterCheckDays));
    // Taken before the click, so the comparison with the store does not depend on what the page
    // shows after saving.
    const QDate deliveryDate = deliver->date();
    QTest::mouseClick(save, Qt::LeftButton);

    // Reads back what the store holds under the name used on this page: Dora was seeded, Emma
    // exists only if the save went through. A failed query and an empty result both give nullopt.
    const std::optional<Patient> stored = [&]() -> std::optional<Patient> {
        std::optional<ResultSet> rows =
            selectPatients(editPage ? QStringLiteral("Dora") : QStringLiteral("Emma"));
        if (rows && rows->next() == ResultSet::Read::Row) {
            return patientFromRow(rows->row());
        }
        return std::nullopt;
    }();
    if (refusal.isEmpty()) {
        QVERIFY(stored.has_value());
        QCOMPARE(stored->age, age);
        QCOMPARE(stored->deliverdate, dateText(deliveryDate));
        QCOMPARE(m_dialogs->boxes().value(0).icon, QMessageBox::Information);
    } else {
        // Compares the whole list, so exactly one warning may appear, with the reason that fits
        // the case.
        QCOMPARE(m_dialogs->shown(), QStringList{QStringLiteral("warning:") + refusal});
        if (editPage) {
            // A refused edit must leave the stored record as it was, both in the field at fault
            // and in the other one.
            QCOMPARE(stored->age, before.age);
            QCOMPARE(stored->deliverdate, before.deliverdate);
        } else {
            QVERIFY(!stored.has_value());
        }
        QCOMPARE(ageField->text(), age); // the typed work stays for mending
    }
}

void TestOperatorWork::nameRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ideographs") << "王小明" << true;
    QTest::newRow("apostrophe") << "O'Brien" << true;
    QTest::newRow("typographic apostrophe") << "O\u2019Brien" << true;
    QTest::newRow("hyphen") << "Anne-Marie" << true;
    QTest::newRow("accents") << "José Müller Ñuñez" << true;
    // Here the accent is a separate combining mark after a plain e, not a single accented letter,
    // so a rule that allowed letters alone would refuse the name.
    QTest::newRow("combining accent") << "Jose\u0301" << true;
    QTest::newRow("middle dot") << "阿依古丽·买买提" << true;
    QTest::newRow("katakana middle dot") << "マリア・テレサ" << true;
    // The last length accepted, followed by the first one refused.
    QTest::newRow("81 characters") << QString(81, QChar(u'a')) << true;
    QTest::newRow("82 characters") << QString(82, QChar(u'a')) << false;
    QTest::newRow("digit") << "Anna2" << false;
    // Hyphen and apostrophe are accepted inside a name but not as its first character.
    QTest::newRow("leading hyphen") << "-Anna" << false;
    QTest::newRow("leading apostrophe") << "'Brien" << false;
    QTest::newRow("tab") << "Anna\tB" << false;
    QTest::newRow("newline") << "Anna\nB" << false;
    QTest::newRow("slash") << "Anna/B" << false;
    QTest::newRow("backslash") << "Anna\\B" << false;
    QTest::newRow("dots") << "A.." << false;
}

// The rule at saving on the New page (the Edit page shows the name read-only): every key typed
// stays in the field, and a name the rule refuses is not stored and is named in a message.
void TestOperatorWork::nameRule() {
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    Ui_MainDialog& f = m_w->form();
    const Patient before = patient("260101000000", "Dora");
    seed({before});
    QLineEdit* field = f.lineEdit_Info_Name;
    m_w->btnNewUser();
    // Without an age the save would be refused for missing content, and the name rule would not be
    // what is tested.
    type(f.lineEdit_Info_Age, QStringLiteral("30"));
    const bool control = name.contains(QLatin1Char('\t')) || name.contains(QLatin1Char('\n'));
    if (control) {
        field->setText(name); // as pasted: a line field takes no tab or newline key
    } else {
        type(field, name);
    }
    // The field must hold the refused characters too. If it dropped the 2 of "Anna2", the save
    // would store a different name from the one typed.
    QCOMPARE(field->text(), name);
    QTest::mouseClick(f.pushButton_New_Save, Qt::LeftButton);

    QStringList names;
    // An empty search selects all patients, Dora among them. The loop ends at the first result
    // that is not a row.
    for (std::optional<ResultSet> r = selectPatients({}); r && r->next() == ResultSet::Read::Row;) {
        names << patientFromRow(r->row()).name;
    }
    if (accepted) {
        QVERIFY2(names.contains(name), qPrintable(names.join(',')));
        QCOMPARE(m_dialogs->boxes().value(0).icon, QMessageBox::Information);
        return;
    }
    QCOMPARE(m_dialogs->shown(),
             QStringList{QStringLiteral("warning:姓名须以字母开头，只能含字母、空格、撇号、连字符和间隔号，"
                                        "最多81个字，无法保存。")});
    // Only the seeded record is left, so the refused name was not stored in a shortened or altered
    // form either.
    QCOMPARE(names, QStringList{QStringLiteral("Dora")});
    QCOMPARE(field->text(), name); // kept for mending
}

// A megabyte on one line pasted into the page's fields: a line field keeps its first
// kMaxLineLength characters (and a save then names the rule), a free text refuses the paste
// whole and says so; the window goes on at once.
void TestOperatorWork::longPasteIsBounded() {
    Ui_MainDialog& f = m_w->form();
    m_w->btnNewUser();
    // 1 << 20 is 1,048,576 characters, without a line break, so nothing but the length limits can
    // shorten it.
    const QString megabyte(1 << 20, QChar(u'x'));
    QGuiApplication::clipboard()->setText(megabyte);
    f.lineEdit_Info_Name->setFocus();
    QTest::keySequence(f.lineEdit_Info_Name, QKeySequence::Paste);
    QCOMPARE(f.lineEdit_Info_Name->text(), megabyte.left(kMaxLineLength));
    for (QPlainTextEdit* text : {static_cast<QPlainTextEdit*>(f.qplaintextedit_Info_NoteInfo),
                                 static_cast<QPlainTextEdit*>(f.qplaintextedit_Info_OtherInfo)}) {
        text->setPlainText(QStringLiteral("kept"));
        // With the cursor at the end, a paste that gets through is appended to "kept" instead of
        // being put in front of it.
        text->moveCursor(QTextCursor::End);
        text->setFocus();
        QTest::keySequence(text, QKeySequence::Paste);
        QCOMPARE(text->toPlainText(), QStringLiteral("kept"));
        QCOMPARE(m_dialogs->shown(),
                 QStringList{QStringLiteral("warning:粘贴的文字超过10000个字，没有粘贴。")});
        // Empties the record, so that the next field, and the paste that fits, are judged by their
        // own boxes alone.
        m_dialogs->take();
    }
    // What fits is pasted.
    QGuiApplication::clipboard()->setText(QStringLiteral(" and more"));
    // This field was the last one in the loop, so it still holds "kept" with the cursor at its
    // end, and the result reads "kept and more".
    QTest::keySequence(f.qplaintextedit_Info_OtherInfo, QKeySequence::Paste);
    QCOMPARE(f.qplaintextedit_Info_OtherInfo->toPlainText(), QStringLiteral("kept and more"));
    QVERIFY(m_dialogs->shown().isEmpty());
}

void TestOperatorWork::searchByEnter_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("found") << "Berta" << QStringList{"260102000000"};
    QTest::newRow("nobody") << "Zora" << QStringList{};
}

void TestOperatorWork::searchByEnter() {
    QFETCH(QString, search);
    QFETCH(QStringList, ids);
    seed({patient("260101000000", "Anna"), patient("260102000000", "Berta")});
    m_w->btnNewUser();
    // Typed work on the New page, which the search must leave alone although it changes the list.
    type(m_w->form().lineEdit_Info_Name, QStringLiteral("Work"));
    QLineEdit* box = m_w->form().lineEdit_Query_Param;
    box->setText(search);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    // A search that finds nobody has to empty the list. Leaving the old rows there would make them
    // look like the result.
    QCOMPARE(column(m_w->form().tableWidget, 0), ids);
    QCOMPARE(m_dialogs->shown(),
             ids.isEmpty() ? QStringList{QStringLiteral("information:未找到患者。")} : QStringList{});
    // Return pressed no other button: the page and its typed work stay.
    QCOMPARE(m_w->form().tabWidget->currentIndex(), int(PageNew));
    QCOMPARE(m_w->form().lineEdit_Info_Name->text(), QStringLiteral("Work"));
    QVERIFY(m_w->isVisible());
}

void TestOperatorWork::sortingKeepsRowsWhole() {
    seed({patient("260101000000", "Clara"), patient("260102000000", "Anna"),
          patient("260103000000", "Berta")});
    Ui_MainDialog& f = m_w->form();
    QTableWidget* list = f.tableWidget;
    // The row is looked up by name, so the test does not rely on the order in which the list first
    // shows the patients.
    pressRow(column(list, 1).indexOf("Anna"));
    QCOMPARE(m_w->curr_userid(), QStringLiteral("260102000000"));
    QHeaderView* header = list->horizontalHeader();
    // Clicks the middle of a column title, away from the section's edges, where a press would
    // resize the column instead of sorting. The position is relative to the header's viewport,
    // which receives the click.
    const auto clickHeader = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    };
    clickHeader(1);
    QCOMPARE(column(list, 1), (QStringList{"Anna", "Berta", "Clara"}));
    // The IDs have to move together with the names: Anna 260102000000, Berta 260103000000, Clara
    // 260101000000. If only the name column were sorted, the IDs would stand beside the wrong
    // patients.
    QCOMPARE(column(list, 0), (QStringList{"260102000000", "260103000000", "260101000000"}));
    // A second click on the same title reverses the order.
    clickHeader(1);
    QCOMPARE(column(list, 1), (QStringList{"Clara", "Berta", "Anna"}));
    // The highlight moved with its patient; keys and actions go on from there.
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(m_w->curr_userid(), QStringLiteral("260102000000"));
    list->setFocus();
    // One step up from Anna in row 2 is Berta in row 1, in the sorted order that is on the screen.
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(m_w->curr_userid(), QStringLiteral("260103000000"));
    m_w->btnEditUser();
    QCOMPARE(f.lineEdit_Info_Name_2->text(), QStringLiteral("Berta"));
    // A new list keeps the chosen order.
    QVERIFY(insertPatient(patient("260104000000", "Alma")));
    m_w->patientPages().refresh();
    // Alma comes last because the order is still descending by name, and "Al" sorts before "An".
    QCOMPARE(column(list, 1), (QStringList{"Clara", "Berta", "Anna", "Alma"}));
}

void TestOperatorWork::listFitsWithoutHorizontalScrolling() {
    // One very long and one very short name: the long one must not push the other columns out of
    // the view.
    seed({patient("260101000000", QStringLiteral("Maximiliane-Theresia von Hohenzollern-Sigmaringen")),
          patient("260102000000", QStringLiteral("王"))});
    // Leaves a maximized or full-screen state, so that the size set next is the one that applies.
    m_w->showNormal();
    m_w->resize(1280, 1024);
    QTableWidget* list = m_w->form().tableWidget;
    QTRY_VERIFY(list->isVisible());
    QCoreApplication::processEvents();
    QHeaderView* header = list->horizontalHeader();
    // length() is the sum of all column widths. While it is no more than the viewport's width,
    // there is nothing to scroll sideways, which the next check confirms on the scroll bar.
    QVERIFY(header->length() <= list->viewport()->width());
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    // ID and sex whole.
    for (const int c : {0, 2}) {
        for (int row = 0; row < list->rowCount(); ++row) {
            const QString text = list->item(row, c)->text();
            // The text's width in the list's font must not exceed its column, or the end would be
            // cut off. An ID shortened in this way could be taken for another patient's. The name
            // column is left out of this check.
            QVERIFY2(QFontMetrics(list->font()).horizontalAdvance(text) <= header->sectionSize(c),
                     qPrintable(text));
        }
        const QString title = list->horizontalHeaderItem(c)->text();
        QVERIFY(QFontMetrics(header->font()).horizontalAdvance(title) <= header->sectionSize(c));
    }
    // Choosing a row makes the view scroll to the current cell, so the position is checked again
    // after a press.
    pressRow(0);
    QCOMPARE(list->horizontalScrollBar()->value(), 0);
    QVERIFY(list->visualItemRect(list->item(0, 0)).left() >= 0);
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestOperatorWork)
#include "test_operatorwork.moc"
