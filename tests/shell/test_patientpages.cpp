// The patient list and pages 0 to 3, driven through the real main window (offscreen) on a real
// info.sqlite in a temporary working directory.
#include "base/i18n.h"
#include "base/log.h"
#include "logcapture.h"
#include "modalboxes.h"
#include "shell/mainwindow.h"
#include "shell/patientpages.h"
#include "shell/tipwindow.h"
#include "shell/trashpage.h"
#include "sqliteside.h"
#include "store/records.h"
#include "workingdir.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <map>
#include <memory>

using namespace tavlin;

namespace {

// Translates the message texts only, so the tests see which texts pass through the catalog.
class MarkingCatalog final : public MessageCatalog {
public:
    // A listed text comes back with "T:" in front; for another key the empty optional means the
    // catalog has no entry. A recorded box text can therefore be read for its route: "T:更新成功！" was
    // looked up here, while "更新失败！" without the mark was shown directly.
    [[nodiscard]] std::optional<QString> lookup(const QByteArray& key) const override {
        // Built once, on the first lookup, and kept for the run. A test that expects "T:" before a
        // text needs that text in this set, letter for letter, including the full-width
        // punctuation and the {0} and {1} places.
        static const QSet<QByteArray> messages = {"提示",
                                                  "系统异常！",
                                                  "内容不全，无法保存。",
                                                  "当前名字存在重名, 是否保存？",
                                                  "保存成功！",
                                                  "保存失败！",
                                                  "更新成功！",
                                                  "更新失败！",
                                                  "系统异常！ 未找到当前要删除的记录！",
                                                  "您确定要删除患者 {0}（ID号 {1}）的信息吗？",
                                                  "年龄须在1到120岁之间，无法保存。",
                                                  "未找到患者。",
                                                  "删除记录成功！",
                                                  "删除记录失败！",
                                                  "访问数据库异常！"};
        if (messages.contains(key)) {
            return QStringLiteral("T:") + QString::fromUtf8(key);
        }
        return std::nullopt;
    }
};

// The note and other texts are derived from the name, so a test can tell whose record a page
// shows. The default delivery date lies before the check date, which keeps the date warning away
// unless a test asks for it. badStoredDateIsNotPassedOff() compares with these two default dates,
// so a change here must be repeated there.
Patient patient(const QString& userid, const QString& name, const QString& age = QStringLiteral("30"),
                const QString& checkdate = QStringLiteral("2026/01/02"),
                const QString& deliverdate = QStringLiteral("2025/12/01")) {
    return Patient{userid,
                   name,
                   patientSex(),
                   age,
                   checkdate,
                   deliverdate,
                   QStringLiteral("note of ") + name,
                   QStringLiteral("other of ") + name};
}

// Every stored patient, oldest first.
QList<Patient> storedPatients() {
    // A failed select leaves the list empty and a failed read ends it early; neither is reported
    // here. Callers check the size before they index into the result, or use value(0), which gives
    // an empty Patient instead of stepping outside the list.
    QList<Patient> out;
    std::optional<ResultSet> rows = selectTable(
        QStringLiteral("select userid, name, sex, age, checkdate, deliverdate, noteinfo, otherinfo, id "
                       "from customer order by id;"));
    while (rows && rows->next() == ResultSet::Read::Row) {
        out << patientFromRow(rows->row());
    }
    return out;
}

// Types `text` key by key, so that the field's validator sees every key (keyClicks knows ASCII only).
void type(QLineEdit* edit, const QString& text) {
    // Starting from an empty field matters because the keys are sent at the cursor and would
    // otherwise join the text already there.
    edit->clear();
    for (const QChar ch : text) {
        // The character travels as the event's text, so the key code does not matter and Chinese
        // names can be typed. A key the validator refuses leaves the field shorter than `text`.
        // One QChar is sent at a time, so a character outside the basic plane would arrive as two
        // halves; the emoji notes are set with setPlainText() instead.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

} // namespace

// init() and cleanup() run around each data row as well as each plain test, so no row sees the
// records, the window or the dialogs of the one before. The catalog set in initTestCase() is the
// exception and lasts for the whole run.
class TestPatientPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newSaveStoresTrimmedRecord_data();
    void newSaveStoresTrimmedRecord();
    void saveRefusesIncompleteInput_data();
    void saveRefusesIncompleteInput();
    void duplicateNameAsks_data();
    void duplicateNameAsks();
    void savesInOneSecondGetTheirOwnIds();
    void longListFillsWithoutBlocking();
    void listRefreshAndSearch_data();
    void listRefreshAndSearch();
    void findRun_data();
    void findRun();
    void displayThenEditSave();
    void otherSexShowsEmptySelector();
    void badStoredDateIsNotPassedOff_data();
    void badStoredDateIsNotPassedOff();
    void keysAndPressesChangeTheCurrentPatient();
    void deleteFlow_data();
    void deleteFlow();
    void lockedDatabaseShowsFailure_data();
    void lockedDatabaseShowsFailure();
    void boundValuesStayOutOfLog();
    void deliveryAfterCheckAsksForCorrection();

private:
    // Reads column 0 from the top row down, so comparing the result checks both which patients are
    // listed and their order.
    QStringList listIds() const;
    void pressRow(int row);
    void doubleClickRow(int row);
    // Goes round the window to write the records, then presses the query button so that the list
    // shows them.
    void seed(const QList<Patient>& patients);

    std::unique_ptr<test::WorkingDir> m_work;
    std::unique_ptr<m_window> m_w;
    std::unique_ptr<test::ModalAnswerer> m_dialogs;
};

void TestPatientPages::initTestCase() {
    setCatalog(std::make_shared<MarkingCatalog>());
}

void TestPatientPages::init() {
    // The directory has to be in place before the window is built, since the window works on the
    // info.sqlite found there.
    m_work = std::make_unique<test::WorkingDir>(test::kProgramFiles);
    QVERIFY(m_work->ready());
    m_w = std::make_unique<m_window>();
    m_w->timer()->stop(); // no login dialog in these tests
    m_dialogs = std::make_unique<test::ModalAnswerer>();
}

// Checks the boxes first and takes things down afterwards, in the reverse of the order in init().
void TestPatientPages::cleanup() {
    // Every message box of these pages has the one OK button.
    for (const test::Box& box : m_dialogs->boxes()) {
        // Boxes without an icon are left out of the button check.
        if (box.icon != QMessageBox::NoIcon) {
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
    }
    // The window goes before the database is closed, so nothing in it can still be using the
    // connection, and the database is closed before its directory goes, because some platforms
    // refuse to remove an open file. Resetting a pointer that a test has already emptied does
    // nothing, which longListFillsWithoutBlocking() relies on.
    m_dialogs.reset();
    m_w.reset();
    closeDB();
    m_work.reset();
}

QStringList TestPatientPages::listIds() const {
    QStringList ids;
    for (int row = 0; row < m_w->form().tableWidget->rowCount(); ++row) {
        // The item is used without a null check, so a row counted by the table must already have
        // its ID cell.
        ids << m_w->form().tableWidget->item(row, 0)->text();
    }
    return ids;
}

void TestPatientPages::pressRow(int row) {
    QTableWidget* list = m_w->form().tableWidget;
    // The point is in viewport coordinates, and the events below go to the viewport too, because
    // an item view receives its mouse input there and not on its frame. The row must exist.
    const QPoint at = list->visualItemRect(list->item(row, 0)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

void TestPatientPages::doubleClickRow(int row) {
    // As with a real mouse, a plain press comes before the double click, so the row is already
    // current when the double click arrives.
    pressRow(row);
    QTableWidget* list = m_w->form().tableWidget;
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualItemRect(list->item(row, 0)).center());
}

void TestPatientPages::seed(const QList<Patient>& patients) {
    for (const Patient& p : patients) {
        // A failed check returns from this helper only; the calling test carries on with fewer
        // records and will usually fail again further down.
        QVERIFY(insertPatient(p));
    }
    // With the search field empty this lists all patients by descending ID, whatever the order of
    // insertion. Short lists like these are complete when the click returns, so callers use the
    // rows at once; only the long list test has to wait.
    QTest::mouseClick(m_w->form().pushButton_Main_Query, Qt::LeftButton);
}

void TestPatientPages::newSaveStoresTrimmedRecord_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("storedNote");
    QTest::newRow("chinese name, blanks around the note") << "王芳"
                                                          << "  \t产后第42天\u3000"
                                                          << "王芳"
                                                          << "产后第42天";
    // Trimming works on the two ends of the whole text, not line by line: the line break at the
    // start and the blanks at the end go, while the indent of the second line stays.
    QTest::newRow("inner blanks and line breaks stay") << "Anna Lee  "
                                                       << "\nline one\n  line two  \n"
                                                       << "Anna Lee"
                                                       << "line one\n  line two";
    // The text would break a statement put together by joining strings. It must come back
    // unchanged, and the later read of the customer table shows that the table still exists.
    QTest::newRow("quotes and statements in the note") << "Zoe"
                                                       << "O'Brien said: '); DROP TABLE customer; --"
                                                       << "Zoe"
                                                       << "O'Brien said: '); DROP TABLE customer; --";
    // The emoji is a joined sequence of characters outside the basic plane, so this row also shows
    // that such pairs survive storing and reading.
    QTest::newRow("wildcards and emoji") << "Mia"
                                         << "100% _sure_ 👩‍🍼"
                                         << "Mia"
                                         << "100% _sure_ 👩‍🍼";
    QTest::newRow("10000 characters")
        << "Long" << QString(10000, QChar(0x6587)) << "Long" << QString(10000, QChar(0x6587));
}

void TestPatientPages::newSaveStoresTrimmedRecord() {
    QFETCH(QString, name);
    QFETCH(QString, note);
    QFETCH(QString, storedName);
    QFETCH(QString, storedNote);
    // The older patient makes the order visible: the new record must be second in storage order
    // and first in the list.
    seed({patient("250101080000", "Older")});
    m_w->btnNewUser();
    type(m_w->form().lineEdit_Info_Name, name);
    type(m_w->form().lineEdit_Info_Age, QStringLiteral("29"));
    m_w->form().qplaintextedit_Info_NoteInfo->setPlainText(note);
    m_w->form().qplaintextedit_Info_OtherInfo->setPlainText(QStringLiteral(" other "));
    // The two dates differ, so a mix-up of the check and delivery fields would show in the stored
    // record. The delivery comes first, as the page requires.
    m_w->form().dateEdit_Info_CheckDate->setDate(QDate(2026, 2, 3));
    m_w->form().dateEdit_Info_Deliver->setDate(QDate(2026, 1, 3));
    // One second of slack before the click, for the comparison with the whole-second time in the
    // new ID.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QTest::mouseClick(m_w->form().pushButton_New_Save, Qt::LeftButton);

    QCOMPARE(m_dialogs->shown(), QStringList{"information:T:保存成功！"});
    QCOMPARE(m_dialogs->titles(), QStringList{"T:提示"});
    const QList<Patient> stored = storedPatients();
    QCOMPARE(stored.size(), 2);
    const Patient& p = stored[1];
    QCOMPARE(p.name, storedName);
    QCOMPARE(p.noteinfo, storedNote);
    QCOMPARE(p.otherinfo, QStringLiteral("other"));
    QCOMPARE(p.sex, QStringLiteral("女"));
    QCOMPARE(p.age, QStringLiteral("29"));
    QCOMPARE(p.checkdate, QStringLiteral("2026/02/03"));
    QCOMPARE(p.deliverdate, QStringLiteral("2026/01/03"));
    // The ID is the time of saving as yyMMddHHmmss, twelve digits. The century is put in front
    // before parsing because Qt would read a two-digit year as 19xx.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{12}$")).match(p.userid).hasMatch());
    const QDateTime created =
        QDateTime::fromString(QStringLiteral("20") + p.userid, QStringLiteral("yyyyMMddHHmmss"));
    // The milliseconds are cut from the lower bound because the ID has none. With a click at
    // 10:00:05.700, `before` is 10:00:04.700 and the bound 10:00:04.000, so an ID time of 10:00:05
    // passes.
    QVERIFY(created >= before.addMSecs(-before.time().msec()) && created <= QDateTime::currentDateTime());

    // Newest first in the list; page 0 reset; nobody current.
    QCOMPARE(listIds(), (QStringList{p.userid, "250101080000"}));
    QCOMPARE(m_w->form().tableWidget->item(0, 1)->text(), storedName);
    QCOMPARE(m_w->form().tableWidget->item(0, 2)->text(), QStringLiteral("女"));
    QCOMPARE(m_w->form().tabWidget->currentIndex(), int(PageNew));
    QVERIFY(m_w->form().lineEdit_Info_Name->text().isEmpty());
    QVERIFY(m_w->form().lineEdit_Info_Age->text().isEmpty());
    QVERIFY(m_w->form().qplaintextedit_Info_NoteInfo->toPlainText().isEmpty());
    QCOMPARE(m_w->form().dateEdit_Info_CheckDate->date(), QDate::currentDate());
    QVERIFY(m_w->curr_userid().isEmpty());
}

void TestPatientPages::saveRefusesIncompleteInput_data() {
    QTest::addColumn<bool>("editPage");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("age");
    QTest::addColumn<QString>("focused"); // object name of the field that gets the focus
    QTest::newRow("new: name and age empty") << false << ""
                                             << ""
                                             << "lineEdit_Info_Name";
    QTest::newRow("new: age empty") << false << "Anna"
                                    << ""
                                    << "lineEdit_Info_Age";
    // Typing alone does not keep a lone 0 out of the field, so the save has to check the range
    // itself. The range message expected for this row shows that the 0 was still there.
    QTest::newRow("new: age 0 left by the validator") << false << "Anna"
                                                      << "0"
                                                      << "lineEdit_Info_Age";
    QTest::newRow("new: age 00") << false << "Anna"
                                 << "00"
                                 << "lineEdit_Info_Age";
    // The missing name decides here: the message is the one for incomplete input and the focus
    // goes to the name, although the age is good.
    QTest::newRow("new: name empty, age given") << false << ""
                                                << "30"
                                                << "lineEdit_Info_Name";
    // The name stays empty in the edit rows because the edit page takes it from the stored record
    // and does not let it be typed.
    QTest::newRow("edit: age emptied") << true << ""
                                       << ""
                                       << "lineEdit_Info_Age_2";
    QTest::newRow("edit: age 0") << true << ""
                                 << "0"
                                 << "lineEdit_Info_Age_2";
}

void TestPatientPages::saveRefusesIncompleteInput() {
    QFETCH(bool, editPage);
    QFETCH(QString, name);
    QFETCH(QString, age);
    QFETCH(QString, focused);
    // The age 41 is used by no data row, so finding it at the end proves that the refused save
    // changed nothing.
    seed({patient("250101080000", "Older", "41")});
    if (editPage) {
        pressRow(0);
        m_w->btnEditUser();
        type(m_w->form().lineEdit_Info_Age_2, age);
        QTest::mouseClick(m_w->form().pushButton_Edit_Save, Qt::LeftButton);
    } else {
        m_w->btnNewUser();
        type(m_w->form().lineEdit_Info_Name, name);
        type(m_w->form().lineEdit_Info_Age, age);
        QTest::mouseClick(m_w->form().pushButton_New_Save, Qt::LeftButton);
    }
    // Chooses the expected message: range trouble when the needed fields are filled, incomplete
    // input otherwise. "Anna" with "0" gives true and the range text; an empty name with "30"
    // gives false and the other. On the edit page "x" stands in for the name, which is already
    // there.
    const bool ageTyped = !age.isEmpty() && !(editPage ? QString("x") : name).isEmpty();
    QCOMPARE(m_dialogs->shown(), QStringList{ageTyped ? "warning:T:年龄须在1到120岁之间，无法保存。"
                                                      : "warning:T:内容不全，无法保存。"});
    // QWidget::focusWidget() gives the child that last received setFocus(), even when the window
    // is not the active one, so this works on the offscreen platform.
    QCOMPARE(m_w->focusWidget()->objectName(), focused);
    const QList<Patient> stored = storedPatients();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].age, QStringLiteral("41"));
}

void TestPatientPages::duplicateNameAsks_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted: a second patient") << true;
    QTest::newRow("declined: nothing stored") << false;
}

void TestPatientPages::duplicateNameAsks() {
    QFETCH(bool, accept);
    seed({patient("250101080000", "Anna Lee")});
    m_w->btnNewUser();
    type(m_w->form().lineEdit_Info_Name, QStringLiteral("Anna Lee"));
    type(m_w->form().lineEdit_Info_Age, QStringLiteral("33"));
    // The answer must be queued before the click, because the question is asked and answered while
    // the click is still being handled.
    m_dialogs->confirmationAnswers << accept;
    QTest::mouseClick(m_w->form().pushButton_New_Save, Qt::LeftButton);

    const QList<Patient> stored = storedPatients();
    if (accept) {
        QCOMPARE(m_dialogs->shown(),
                 (QStringList{"tip:T:当前名字存在重名, 是否保存？", "information:T:保存成功！"}));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[1].name, QStringLiteral("Anna Lee"));
        // The ID, not the name, tells the two patients apart.
        QVERIFY(stored[1].userid != stored[0].userid);
    } else {
        QCOMPARE(m_dialogs->shown(), QStringList{"tip:T:当前名字存在重名, 是否保存？"});
        QCOMPARE(stored.size(), 1);
        // After a refusal the typed values stay on the page, so the user can change the name and
        // save again.
        QCOMPARE(m_w->form().lineEdit_Info_Name->text(), QStringLiteral("Anna Lee"));
        QCOMPARE(m_w->form().lineEdit_Info_Age->text(), QStringLiteral("33"));
    }
}

void TestPatientPages::savesInOneSecondGetTheirOwnIds() {
    // The three saves normally fall within one second, where the clock alone would give them the
    // same ID.
    for (const char* name : {"First", "Second", "Third"}) {
        type(m_w->form().lineEdit_Info_Name, QString::fromLatin1(name));
        type(m_w->form().lineEdit_Info_Age, QStringLiteral("30"));
        QTest::mouseClick(m_w->form().pushButton_New_Save, Qt::LeftButton);
    }
    const QList<Patient> stored = storedPatients();
    QCOMPARE(stored.size(), 3);
    // IDs have the same length, so comparing them as text orders them as numbers, and a later save
    // must get the larger one.
    QVERIFY(stored[0].userid < stored[1].userid && stored[1].userid < stored[2].userid);
    // Editing one of them touches that one only.
    QCOMPARE(listIds(), (QStringList{stored[2].userid, stored[1].userid, stored[0].userid}));
    // The list runs newest first, so row 1 is "Second". In storage order it is the middle one too,
    // hence 30, 44, 30 below.
    pressRow(1);
    m_w->btnEditUser();
    type(m_w->form().lineEdit_Info_Age_2, QStringLiteral("44"));
    QTest::mouseClick(m_w->form().pushButton_Edit_Save, Qt::LeftButton);
    QStringList ages;
    for (const Patient& p : storedPatients()) {
        ages << p.age;
    }
    QCOMPARE(ages, (QStringList{"30", "44", "30"}));
}

void TestPatientPages::longListFillsWithoutBlocking() {
    // One statement writes the 10000 rows, which is far quicker than as many inserts. The
    // parameters bind in the order they stand in the text: the row limit, then the sex. The
    // pattern pads the number to twelve digits, so i = 1 gives 200000000001 and i = 10000 gives
    // 200000010000. Every thousandth name starts with "Wang", ten in all.
    QVERIFY(
        UpdateDB(QStringLiteral("insert into customer(userid, name, sex, age, checkdate, deliverdate) "
                                "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                                "select printf('2%011d', i), case when i % 1000 = 0 then 'Wang ' || i else "
                                "'Patient ' || i end, ?, '30', '2026/01/02', '2025/12/01' from n;"),
                 {10000, patientSex()}));
    QTest::mouseClick(m_w->form().pushButton_Main_Query, Qt::LeftButton);
    // The rows arrive in portions from the event loop, which this macro keeps running until the
    // count is reached or its time is up.
    QTRY_COMPARE(m_w->form().tableWidget->rowCount(), 10000);
    QCOMPARE(m_w->form().tableWidget->item(0, 0)->text(), QStringLiteral("200000010000"));
    QCOMPARE(m_w->form().tableWidget->item(9999, 0)->text(), QStringLiteral("200000000001"));
    QCOMPARE(m_w->form().tableWidget->item(9999, 1)->text(), QStringLiteral("Patient 1"));

    // A search started while the list still fills replaces the filling under way.
    QTest::mouseClick(m_w->form().pushButton_Main_Query, Qt::LeftButton);
    // No events are processed between the two clicks except those the test sends, so the first
    // filling is still under way when the search starts. The lower-case text also shows that the
    // search ignores case.
    type(m_w->form().lineEdit_Query_Param, QStringLiteral("wang"));
    QTest::mouseClick(m_w->form().pushButton_Main_Query, Qt::LeftButton);
    // Waits for the filler object to go and not for a row count: a filler left over from the first
    // click could still add rows after the count had reached ten.
    QTRY_VERIFY(m_w->patientPages().findChildren<QObject*>(QStringLiteral("patientListFiller")).isEmpty());
    // Exactly the names for 1000, 2000 and so on up to 10000. A larger number would mean that rows
    // of the replaced filling got in.
    QCOMPARE(listIds().size(), 10);
    QCOMPARE(listIds().first(), QStringLiteral("200000010000"));
    QVERIFY(m_dialogs->shown().isEmpty());
    // The columns are sized again once the filling is over: ID and sex to their contents, the
    // name to the room left.
    const QList<QHeaderView::ResizeMode> sizing{QHeaderView::ResizeToContents, QHeaderView::Stretch,
                                                QHeaderView::ResizeToContents};
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(m_w->form().tableWidget->horizontalHeader()->sectionResizeMode(column), sizing[column]);
    }

    // The window may go while a long list still fills.
    m_w->form().lineEdit_Query_Param->clear();
    QTest::mouseClick(m_w->form().pushButton_Main_Query, Qt::LeftButton);
    // Makes sure that the case is really tested: the filler must still be there when the window is
    // destroyed on the next line.
    QVERIFY(!m_w->patientPages().findChildren<QObject*>(QStringLiteral("patientListFiller")).isEmpty());
    m_w.reset();
}

void TestPatientPages::listRefreshAndSearch_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");
    // Descending by ID, which differs from the order in which the test inserts these four.
    const QStringList all{"260301090000", "260115120000", "251231235959", "250101080000"};
    QTest::newRow("empty: newest first") << "" << all;
    QTest::newRow("blanks around, lower case") << "  anna " << QStringList{"250101080000"};
    QTest::newRow("part of an id") << "0115" << QStringList{"260115120000"};
    // The sign works as a wildcard in the search, so it finds all four patients although no name
    // contains one.
    QTest::newRow("one percent sign") << "%" << all;
    QTest::newRow("apostrophe") << "'b" << QStringList{"260115120000"};
    // The text is looked for as it stands. Were it read as part of the statement, the condition
    // would hold for all rows and the list would be full.
    QTest::newRow("injection") << "x' or '1'='1" << QStringList{};
}

void TestPatientPages::listRefreshAndSearch() {
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    seed({patient("250101080000", "ANNA LEE"), patient("260301090000", "王芳"),
          patient("260115120000", "O'Brien"), patient("251231235959", "Li")});
    // A patient is made current first, so that the check after the search shows that the search
    // clears the choice, even when it finds nobody.
    pressRow(0);
    QVERIFY(!m_w->curr_userid().isEmpty());
    type(m_w->form().lineEdit_Query_Param, search);
    QTest::mouseClick(m_w->form().pushButton_Main_Query, Qt::LeftButton);
    QCOMPARE(listIds(), expected);
    QVERIFY(m_w->curr_userid().isEmpty());
    QCOMPARE(m_dialogs->shown(),
             expected.isEmpty() ? QStringList{"information:T:未找到患者。"} : QStringList{});
    QCOMPARE(storedPatients().size(), 4);
}

void TestPatientPages::findRun_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("age");
    QTest::addColumn<QStringList>("expected");
    // The order is the reverse of the main list: ascending by ID.
    QTest::newRow("nothing given: every woman, oldest first")
        << ""
        << ""
        << "" << QStringList{"250101080000", "251231235959", "260115120000"};
    // The age must be equal, not contained: "3" finds Ma, aged 3, and leaves out the two aged 30.
    QTest::newRow("age only, exact") << ""
                                     << ""
                                     << "3" << QStringList{"260115120000"};
    // The conditions are combined and the blanks trimmed: "25" fits the IDs of Anna and Li, and
    // "li" then leaves Li alone.
    QTest::newRow("id and name parts") << " 25 "
                                       << "li"
                                       << "" << QStringList{"251231235959"};
}

void TestPatientPages::findRun() {
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, age);
    QFETCH(QStringList, expected);
    seed({patient("260115120000", "Ma", "3"), patient("250101080000", "Anna", "30"),
          patient("251231235959", "Li", "30")});
    // Inserted by statement because patient() fills in patientSex(). His ID is the lowest, so
    // without the condition on sex he would head the list in the row where nothing is given.
    QVERIFY(UpdateDB(QStringLiteral("insert into customer(userid, name, sex, age) values(?, ?, ?, ?);"),
                     {QStringLiteral("240101000000"), QStringLiteral("Li Man"), QStringLiteral("男"),
                      QStringLiteral("30")}));
    pressRow(0);
    m_w->btnQueryWin();
    QCOMPARE(m_w->form().tabWidget->currentIndex(), int(PageFind));
    QVERIFY(m_w->curr_userid().isEmpty());
    type(m_w->form().lineEdit_Query_ID_4, id);
    type(m_w->form().lineEdit_Info_Name_4, name);
    type(m_w->form().lineEdit_Info_Age_4, age);
    QTest::mouseClick(m_w->form().pushButton_Query_Query, Qt::LeftButton);
    QCOMPARE(listIds(), expected);
    // The fields stay for another run.
    QCOMPARE(m_w->form().lineEdit_Info_Age_4->text(), age);
}

void TestPatientPages::displayThenEditSave() {
    // These stored dates have no leading zeros. The page must still read them, and saving writes
    // them in the padded form, so the untouched check date 2022/6/8 comes back as 2022/06/08.
    seed({patient("250101080000", "Anna", "30", "2022/6/8", "2022/1/8")});
    doubleClickRow(0);
    QCOMPARE(m_w->curr_userid(), QStringLiteral("250101080000"));
    QCOMPARE(m_w->form().tabWidget->currentIndex(), int(PageEdit));
    QCOMPARE(m_w->form().lineEdit_Edit_ID_2->text(), QStringLiteral("250101080000"));
    QCOMPARE(m_w->form().lineEdit_Info_Name_2->text(), QStringLiteral("Anna"));
    QCOMPARE(m_w->form().dateEdit_Info_CheckDate_2->date(), QDate(2022, 6, 8));
    QCOMPARE(m_w->form().qplaintextedit_Info_NoteInfo_2->toPlainText(), QStringLiteral("note of Anna"));
    // Display mode.
    QVERIFY(!m_w->form().lineEdit_Info_Age_2->isEnabled());
    QVERIFY(!m_w->form().dateEdit_Info_Deliver_2->isEnabled());
    QVERIFY(m_w->form().qplaintextedit_Info_NoteInfo_2->isReadOnly());
    // Stricter than read-only, which would still let the text be selected with the mouse.
    QCOMPARE(m_w->form().qplaintextedit_Info_OtherInfo_2->textInteractionFlags(), Qt::NoTextInteraction);
    // isHidden() reports on the widget itself, while isVisible() would also depend on whether its
    // page and window are shown.
    QVERIFY(m_w->form().pushButton_Edit_Save->isHidden());

    m_w->btnEditUser();
    QVERIFY(m_w->form().lineEdit_Info_Age_2->isEnabled());
    QVERIFY(!m_w->form().qplaintextedit_Info_NoteInfo_2->isReadOnly());
    // Name and ID stay locked in edit mode as well; the other fields open up.
    QVERIFY(m_w->form().lineEdit_Info_Name_2->isReadOnly());
    QVERIFY(m_w->form().lineEdit_Edit_ID_2->isReadOnly());
    QVERIFY(!m_w->form().pushButton_Edit_Save->isHidden());
    type(m_w->form().lineEdit_Info_Age_2, QStringLiteral("31"));
    m_w->form().qplaintextedit_Info_NoteInfo_2->setPlainText(QStringLiteral(" changed; it's fine \n"));
    m_w->form().dateEdit_Info_Deliver_2->setDate(QDate(2022, 3, 30));
    QTest::mouseClick(m_w->form().pushButton_Edit_Save, Qt::LeftButton);

    // The failure text goes around the catalog; the success text through it.
    QCOMPARE(m_dialogs->shown(), QStringList{"information:T:更新成功！"});
    // The checks cover changed and unchanged fields alike, because the save must keep what the
    // user did not touch.
    const Patient p = storedPatients().value(0);
    QCOMPARE(p.age, QStringLiteral("31"));
    QCOMPARE(p.noteinfo, QStringLiteral("changed; it's fine"));
    QCOMPARE(p.checkdate, QStringLiteral("2022/06/08"));
    QCOMPARE(p.deliverdate, QStringLiteral("2022/03/30"));
    QCOMPARE(p.name, QStringLiteral("Anna"));
    QCOMPARE(m_w->form().tabWidget->currentIndex(), int(PageNew));
    QVERIFY(m_w->curr_userid().isEmpty());
}

void TestPatientPages::otherSexShowsEmptySelector() {
    QVERIFY(UpdateDB(QStringLiteral("insert into customer(userid, name, sex, age, checkdate, deliverdate) "
                                    "values(?, ?, ?, ?, ?, ?);"),
                     {QStringLiteral("240101000000"), QStringLiteral("Old"), QStringLiteral("男"),
                      QStringLiteral("30"), QStringLiteral("2024/01/01"), QStringLiteral("2023/12/01")}));
    QTest::mouseClick(m_w->form().pushButton_Main_Query, Qt::LeftButton);
    pressRow(0);
    m_w->btnEditUser();
    // -1 means that no entry is selected. The page does not show the first entry in place of a
    // stored value the selector lacks.
    QCOMPARE(m_w->form().comboBox_Info_Sex_2->currentIndex(), -1);
    QVERIFY(m_w->form().comboBox_Info_Sex_2->currentText().isEmpty());
    // Saving with the empty selector still succeeds and stores 女.
    QTest::mouseClick(m_w->form().pushButton_Edit_Save, Qt::LeftButton);
    QCOMPARE(storedPatients().value(0).sex, QStringLiteral("女"));
}

void TestPatientPages::badStoredDateIsNotPassedOff_data() {
    QTest::addColumn<QString>("checkdate");
    QTest::addColumn<QString>("deliverdate");
    QTest::newRow("30 February") << "2023/02/30"
                                 << "2022/12/01";
    QTest::newRow("not a date") << "soon"
                                << "2022/12/01";
    // The separators alone make this date unreadable, and one bad date of the two is enough to
    // withhold the record.
    QTest::newRow("bad delivery date") << "2023/02/01"
                                       << "2022-12-01";
}

void TestPatientPages::badStoredDateIsNotPassedOff() {
    QFETCH(QString, checkdate);
    QFETCH(QString, deliverdate);
    // The good patient has the higher ID and so stands in row 0, the bad one in row 1.
    seed({patient("260101000000", "Good"), patient("250101000000", "Bad", "44", checkdate, deliverdate)});
    // The good patient in Edit mode first, so that its values are on the page.
    pressRow(0);
    m_w->btnEditUser();
    QVERIFY(!m_w->form().pushButton_Edit_Save->isHidden());

    // Moving from a good record to a bad one must clear what the first left behind: ID and age
    // change to the new patient, the notes are emptied and the save button goes, so that made-up
    // dates cannot be saved over the stored ones.
    pressRow(1);
    m_w->btnEditUser();
    QCOMPARE(m_w->form().lineEdit_Edit_ID_2->text(), QStringLiteral("250101000000"));
    QCOMPARE(m_w->form().lineEdit_Info_Age_2->text(), QStringLiteral("44"));
    QVERIFY(m_w->form().pushButton_Edit_Save->isHidden());
    QVERIFY(m_w->form().qplaintextedit_Info_NoteInfo_2->toPlainText().isEmpty());
    QVERIFY(m_w->form().qplaintextedit_Info_OtherInfo_2->toPlainText().isEmpty());
    for (QDateEdit* edit : {m_w->form().dateEdit_Info_CheckDate_2, m_w->form().dateEdit_Info_Deliver_2}) {
        QVERIFY(edit->date() != QDate::currentDate());
        QVERIFY(edit->date() != QDate(2026, 1, 2) && edit->date() != QDate(2025, 12, 1));
    }
    QVERIFY(m_dialogs->shown().isEmpty());

    // Delete refuses to go on with a record it cannot show whole.
    m_w->btnDeleteUser();
    // No "T:" here: this page shows the text without the catalog, unlike the list refresh, which
    // shows the same words translated.
    QCOMPARE(m_dialogs->shown(), QStringList{"warning:系统异常！"});
    QCOMPARE(storedPatients().size(), 2);
    QCOMPARE(m_w->curr_userid(), QStringLiteral("250101000000"));
}

void TestPatientPages::keysAndPressesChangeTheCurrentPatient() {
    seed({patient("260101000000", "Newer"), patient("250101000000", "Older")});
    doubleClickRow(0);
    QCOMPARE(m_w->form().lineEdit_Info_Name_2->text(), QStringLiteral("Newer"));

    m_w->form().tableWidget->setFocus();
    // Moving with the arrow keys must change the current patient just as a press does; otherwise a
    // following edit or delete would act on a row that is no longer marked.
    QTest::keyClick(m_w->form().tableWidget, Qt::Key_Down);
    QCOMPARE(m_w->form().tableWidget->currentRow(), 1);
    QCOMPARE(m_w->curr_userid(), QStringLiteral("250101000000"));
    QTest::keyClick(m_w->form().tableWidget, Qt::Key_Up);
    QCOMPARE(m_w->curr_userid(), QStringLiteral("260101000000"));

    pressRow(1);
    QCOMPARE(m_w->curr_userid(), QStringLiteral("250101000000"));
    QCOMPARE(m_w->form().lineEdit_Info_Name_2->text(), QStringLiteral("Newer")); // page keeps its patient
    m_dialogs->confirmationAnswers << false;
    m_w->btnDeleteUser();
    // Delete takes the current patient from the list, "Older", and not the one still shown on the
    // edit page. The declined question keeps the record and leaves the page filled for this check.
    QCOMPARE(m_w->form().lineEdit_Info_Name_3->text(), QStringLiteral("Older"));
}

void TestPatientPages::deleteFlow_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("confirmed") << true;
    QTest::newRow("declined") << false;
}

void TestPatientPages::deleteFlow() {
    QFETCH(bool, accept);
    seed({patient("260101000000", "Keep"), patient("250101000000", "Gone")});
    // The report belongs to the patient who may be deleted, so that a deletion reaching into the
    // report table would be noticed.
    QVERIFY(UpdateDB(QStringLiteral("insert into report(userid, sn) values(?, ?);"),
                     {QStringLiteral("250101000000"), QStringLiteral("20250101100000")}));
    pressRow(1);
    m_dialogs->confirmationAnswers << accept;
    QTest::mouseClick(m_w->form().pushButton_Main_Delete, Qt::LeftButton);

    std::optional<ResultSet> reports = selectTable(QStringLiteral("select sn from report;"));
    QVERIFY(reports && reports->next() == ResultSet::Read::Row); // reports always stay
    // The name and ID are filled in after the translation, so the mark stands once at the front.
    // The note on how long the record is kept is joined on behind the question.
    const QString asked =
        QStringLiteral("tip:T:您确定要删除患者 Gone（ID号 250101000000）的信息吗？") + keptForDaysNote();
    if (accept) {
        QCOMPARE(m_dialogs->shown(), (QStringList{asked, "information:T:删除记录成功！"}));
        QCOMPARE(storedPatients().size(), 1);
        QCOMPARE(listIds(), QStringList{"260101000000"});
        QVERIFY(m_w->curr_userid().isEmpty());
        QCOMPARE(m_w->form().tabWidget->currentIndex(), int(PageNew));
    } else {
        QCOMPARE(m_dialogs->shown(), QStringList{asked});
        QCOMPARE(storedPatients().size(), 2);
        // Declining leaves the user where the question was asked, with the same patient still
        // current.
        QCOMPARE(m_w->curr_userid(), QStringLiteral("250101000000"));
        QCOMPARE(m_w->form().tabWidget->currentIndex(), int(PageDelete));
        QCOMPARE(m_w->form().lineEdit_Info_Name_3->text(), QStringLiteral("Gone"));
    }
}

void TestPatientPages::lockedDatabaseShowsFailure_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("lockMode");
    QTest::addColumn<QStringList>("expected");
    // An exclusive lock keeps readers out too, which a refresh needs in order to fail. The write
    // lock of the other rows still allows reading, so those saves get as far as writing and show
    // their own failure text.
    QTest::newRow("list refresh, file locked for reading")
        << "refresh"
        << "exclusive" << QStringList{"warning:T:系统异常！"};
    QTest::newRow("new save, file locked for writing") << "new"
                                                       << "write" << QStringList{"warning:T:保存失败！"};
    QTest::newRow("edit save, file locked for writing") << "edit"
                                                        << "write" << QStringList{"warning:更新失败！"};
}

void TestPatientPages::lockedDatabaseShowsFailure() {
    QFETCH(QString, action);
    QFETCH(QString, lockMode);
    QFETCH(QStringList, expected);
    seed({patient("250101000000", "Anna", "30")});
    // The page is filled before the lock is taken, so that the failure comes from the save and not
    // from loading the record.
    if (action == QLatin1String("edit")) {
        pressRow(0);
        m_w->btnEditUser();
        type(m_w->form().lineEdit_Info_Age_2, QStringLiteral("35"));
    } else if (action == QLatin1String("new")) {
        type(m_w->form().lineEdit_Info_Name, QStringLiteral("Bea"));
        type(m_w->form().lineEdit_Info_Age, QStringLiteral("25"));
    }
    // Has to exist before the locked access, or the message looked for below would be missed.
    const test::LogCapture log;
    test::Locker locker(QStringLiteral(STORE_LOCKER), m_work->file(QStringLiteral("info.sqlite")), lockMode);
    QVERIFY(locker.locked());
    if (action == QLatin1String("refresh")) {
        QTest::mouseClick(m_w->form().pushButton_Main_Query, Qt::LeftButton);
        // A failed refresh must not empty the list, which would look as if there were no patients.
        QCOMPARE(listIds(), QStringList{"250101000000"}); // the list keeps its rows
    } else {
        QTest::mouseClick(action == QLatin1String("new") ? m_w->form().pushButton_New_Save
                                                         : m_w->form().pushButton_Edit_Save,
                          Qt::LeftButton);
    }
    QCOMPARE(m_dialogs->shown(), expected);
    QVERIFY(log.entries().join('\n').contains(QLatin1String("database is locked")));
    // Released before reading back: under the exclusive lock storedPatients() would fail to read
    // and return an empty list.
    locker.release();
    const QList<Patient> stored = storedPatients();
    QCOMPARE(stored.size(), 1);
    // 30 and not the typed 35 shows that the failed edit left no trace; for the new patient it is
    // the size above that tells.
    QCOMPARE(stored[0].age, QStringLiteral("30"));
}

void TestPatientPages::boundValuesStayOutOfLog() {
    const QString logPath = m_work->file(QStringLiteral("all.txt"));
    QVERIFY(log::open(logPath));
    // The lowest level used here lets the statements themselves into the file, where a bound value
    // would be most likely to turn up.
    log::setThreshold(log::Level::Debug);
    type(m_w->form().lineEdit_Info_Name, QStringLiteral("Qzx Secretname"));
    type(m_w->form().lineEdit_Info_Age, QStringLiteral("77"));
    m_w->form().qplaintextedit_Info_NoteInfo->setPlainText(QStringLiteral("qzx-private-note"));
    QTest::mouseClick(m_w->form().pushButton_New_Save, Qt::LeftButton);
    type(m_w->form().lineEdit_Query_Param, QStringLiteral("Qzx"));
    QTest::mouseClick(m_w->form().pushButton_Main_Query, Qt::LeftButton);
    pressRow(0);
    m_dialogs->confirmationAnswers << true;
    m_w->btnDeleteUser();
    // The file is closed before it is read so that its text is complete. The log is shared by the
    // whole program, so the threshold is set back before the checks, which could end the test
    // early.
    log::close();
    log::setThreshold(log::Level::Warning);
    QCOMPARE(m_dialogs->shown().last(), QStringLiteral("information:T:删除记录成功！"));

    QFile file(logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Guards the checks that follow: in a log without statements the absence of the values would
    // prove nothing.
    QVERIFY(text.contains(QLatin1String("insert into customer")));
    // The comparison is case-sensitive, so the name and the search text need "Qzx" and the note
    // needs "qzx".
    for (const char* secret : {"Qzx", "qzx", "Secretname"}) {
        QVERIFY2(!text.contains(QLatin1String(secret)), secret);
    }
}

// Supplies main() with the application object the widgets need. The test slots run in the order of
// their declaration in the class, so it does not matter that one is defined below this line.
QTEST_MAIN(TestPatientPages)
// A record an earlier version stored with the delivery after the check: the page says so when
// it shows the record (logged by patient ID only) and the record is saved only once corrected;
// then it shows without the message.
void TestPatientPages::deliveryAfterCheckAsksForCorrection() {
    // Starts before the record is shown, because the line is written at that moment.
    test::LogCapture log;
    seed({patient("250101080000", "Anna", "30", "2023/05/07", "2023/06/17")});
    pressRow(0);
    // Choosing the row and opening it for editing together bring up one message, not two.
    m_w->btnEditUser();
    // Built through the catalog like the text on the page. The marking catalog does not list it,
    // so it carries no "T:".
    const QString asked = QStringLiteral("warning:") + _("此记录的分娩日期晚于检查日期。");
    QCOMPARE(m_dialogs->shown(), QStringList{asked});
    QCOMPARE(m_dialogs->boxes().first().detail,
             _("报告中的产后天数将留空。请点击“编辑”，更正分娩日期或检查日期后保存。"));
    const QStringList logged = log.lines().filter(QStringLiteral("delivery date after the check date"));
    QCOMPARE(logged.size(), 1);
    QVERIFY(logged.first().contains(QStringLiteral("250101080000")) &&
            !logged.first().contains(QStringLiteral("Anna")));

    // The first of March lies before the check on 7 May, so the record is now in order and the
    // save goes through.
    m_w->form().dateEdit_Info_Deliver_2->setDate(QDate(2023, 3, 1));
    QTest::mouseClick(m_w->form().pushButton_Edit_Save, Qt::LeftButton);
    QCOMPARE(storedPatients().value(0).deliverdate, QStringLiteral("2023/03/01"));
    // Clears the boxes recorded so far, the warning and the one from the save, so that the last
    // check sees only what the second showing brings up.
    m_dialogs->take();
    pressRow(0);
    m_w->btnEditUser();
    QVERIFY(m_dialogs->shown().isEmpty());
}

#include "test_patientpages.moc"
