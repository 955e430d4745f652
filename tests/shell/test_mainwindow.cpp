// The main window built in-process in a prepared working directory with the installed
// catalogs: start state, texts, the header menus and their pages, validators, the description
// image and the fitting to the screen.

#include "base/failure.h"
#include "base/i18n.h"
#include "logcapture.h"
#include "modalboxes.h"
#include "shell/catalogtranslator.h"
#include "shell/globalhook.h"
#include "shell/inputcheck.h"
#include "shell/mainwindow.h"
#include "shell/patientpages.h"
#include "shell/tipwindow.h"
#include "store/records.h"
#include "workingdir.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QValidator>

#include <cmath>
#include <functional>
#include <memory>

using namespace tavlin;
using namespace tavlin::test;

namespace {

// Has a record in the store from initTestCase() on, so the tests can make it the current patient.
const QString kPatientId = QStringLiteral("240131091502");

// Takes the text by value because QValidator::validate() expects a reference to a string it may
// change. The caller's text stays as it was.
QValidator::State validate(const QValidator* validator, QString text) {
    int pos = 0;
    return validator->validate(text, pos);
}

} // namespace

// One window, built and logged in by initTestCase(), serves all the tests, and no step in between
// resets it. Each test therefore sets the page and the patient it starts from, and those that
// alter the window's size or the description image put that back for the ones that follow. QTest
// runs them in the order they are written. Menus, dialogs and pages are reached through the
// window's own buttons and actions, and the result is mostly read from the index of the tab
// widget.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Declared before the window so that it is destroyed after it, should cleanupTestCase() not
    // have run.
    std::unique_ptr<WorkingDir> m_dir;
    std::unique_ptr<m_window> m_win;

    // Finds the menu that belongs to a header button; a button other than the first three is taken
    // for the setup button. The QPointer becomes null when the menu is deleted, which happens to
    // the older menu after a new press.
    QPointer<QMenu> menuOf(QPushButton* button) {
        if (button == m_win->form().pushButton_Main_Manage) {
            return m_win->menu_user();
        }
        if (button == m_win->form().pushButton_Main_Report) {
            return m_win->menu_report();
        }
        if (button == m_win->form().pushButton_Main_Help) {
            return m_win->menu_help();
        }
        return m_win->setup_menu();
    }

private slots:
    // The order matters: the working directory and its config.ini come first, then the catalogs
    // and the translator, then the login value, and the window last. It takes its texts from the
    // catalogs and its first login from the configured initial password.
    void initTestCase() {
        m_dir = std::make_unique<WorkingDir>(kProgramFiles);
        QVERIFY(m_dir->ready());
        QFile config(m_dir->file(QStringLiteral("config.ini")));
        // Truncate drops whatever the prepared file contained, so the settings below are the whole
        // configuration.
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("[System]\nCOM =\ninfo = shell test\n[Account]\nInitialPassword = shell-test\n");
        // Writes the text out before the window is built and its login depends on it.
        config.close();
        QVERIFY(useProgramCatalogs());
        installCatalogTranslator(*qApp);
        setFailureHook(&globalhook);
        qputenv("TAVLIN_TEST_LOGIN", "admin\tshell-test"); // the initial password written above
        m_win = std::make_unique<m_window>();
        QVERIFY(QTest::qWaitForWindowExposed(m_win.get()));
        // The login step ran from the timer and let "admin" in.
        QTRY_COMPARE(m_win->form().lineEdit_account->text(), QStringLiteral("admin"));
        // Comes after the login has been seen to succeed, at which point the store is in use. The
        // edit and delete pages then have a record to show for this number.
        QVERIFY(insertPatient(Patient{kPatientId, QStringLiteral("Anna Li"), QStringLiteral("女"),
                                      QStringLiteral("30"), QStringLiteral("2024/01/31"),
                                      QStringLiteral("2023/12/01"), QString(), QString()}));
    }

    // The window goes first, while the directory it works in still exists.
    void cleanupTestCase() {
        m_win.reset();
        m_dir.reset();
    }

    void startState() {
        QCOMPARE(m_win->form().tabWidget->currentIndex(), int(PageNew));
        // The ten pages of the form, then progress, recently deleted, account administration and audit.
        QCOMPARE(m_win->form().tabWidget->count(), 14);
        // The tab bar is hidden, so pages are changed by menus and buttons alone. The next check
        // keeps the tab widget out of the keyboard focus as well.
        QVERIFY(m_win->form().tabWidget->tabBar()->isHidden());
        QCOMPARE(m_win->form().tabWidget->focusPolicy(), Qt::NoFocus);
        QVERIFY(m_win->curr_userid().isEmpty());
        QVERIFY(m_win->curr_report_sn().isEmpty());
        // The account name is shown for information: disabled and read-only, so it cannot be
        // mistaken for an entry field.
        QVERIFY(!m_win->form().lineEdit_account->isEnabled());
        QVERIFY(m_win->form().lineEdit_account->isReadOnly());
        QCOMPARE(m_win->form().tableWidget->width(), 310);
        QCOMPARE(m_win->form().pushButton_UserInfo->width(), 310);
        QVERIFY(m_win->form().label_title->height() >= 100);
        QVERIFY(m_win->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(m_win->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(m_win->font().pointSize(), 14);
        // The font in use has to be the family the window reports. The check after it rules out
        // that the two agree merely by both being empty.
        QCOMPARE(m_win->font().family(), m_win->fontFamily());
        QVERIFY(!m_win->fontFamily().isEmpty());
        QVERIFY(m_win->scheight() > 0);
    }

    // Texts come from the catalog (English installed); the marked texts stay as written.
    void texts_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("expected");
        QTest::newRow("report header button") << "pushButton_Main_Report"
                                              << "EMG Reports";
        QTest::newRow("title band") << "label_title"
                                    << "TAVLIN Data Management (V2.0)";
        QTest::newRow("read button") << "pushButton_Report_Read"
                                     << "Read new report";
        QTest::newRow("back button") << "pushButton_Password_Quit"
                                     << "Cancel";
        QTest::newRow("about name") << "lineEdit_About_Name"
                                    << "TAVLIN Data Management";
        QTest::newRow("version, never looked up") << "lineEdit_About_Version"
                                                  << "V2.0";
        QTest::newRow("sex item") << "comboBox_Info_Sex_5"
                                  << "Female";
    }

    void texts() {
        QFETCH(QString, object);
        QFETCH(QString, expected);
        // Looks the widget up by its object name, so a renamed widget fails here and not in the
        // comparison of its text.
        auto* widget = m_win->findChild<QWidget*>(object);
        QVERIFY(widget != nullptr);
        // The visible text of a combo box is its property "currentText", while labels, buttons and
        // line edits use "text". The row for the sex item is the one that takes the first way.
        const QVariant text = widget->property(qobject_cast<QComboBox*>(widget) ? "currentText" : "text");
        QCOMPARE(text.toString(), expected);
        QCOMPARE(m_win->windowTitle(), QStringLiteral("TAVLIN Data Management"));
    }

    void dateEditors() {
        const QList<QDateEdit*> editors = m_win->findChildren<QDateEdit*>();
        QCOMPARE(editors.size(), 10); // the form's eight and the audit page's two
        for (const QDateEdit* edit : editors) {
            QCOMPARE(edit->displayFormat(), QStringLiteral("yyyy/MM/dd"));
            QVERIFY(edit->calendarPopup());
            // The locale is fixed on each editor, so the calendar looks the same whatever the
            // system is set to.
            QCOMPARE(edit->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
        }
        QCOMPARE(m_win->form().dateEdit_Info_CheckDate_5->date(), QDate(2022, 6, 18));
        QVERIFY(m_win->form().dateEdit_Info_CheckDate_5->isReadOnly());
    }

    // Each menu entry leads to its page; pages 1, 2 and 4 need a current patient.
    void menuEntries_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("entryText");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("asks"); // the entry asks for a confirmation, answered Cancel
        QTest::newRow("manage: new") << "pushButton_Main_Manage" << 0 << "New" << int(PageNew) << false;
        QTest::newRow("manage: edit") << "pushButton_Main_Manage" << 1 << "Edit" << int(PageEdit) << false;
        QTest::newRow("manage: delete")
            << "pushButton_Main_Manage" << 2 << "Delete" << int(PageDelete) << true;
        QTest::newRow("manage: find") << "pushButton_Main_Manage" << 3 << "Find" << int(PageFind) << false;
        QTest::newRow("report: assessment")
            << "pushButton_Main_Report" << 0 << "EMG assessment" << int(PageReport) << false;
        QTest::newRow("help: report guide")
            << "pushButton_Main_Help" << 0 << "Report guide" << int(PageDescription) << false;
        QTest::newRow("help: about") << "pushButton_Main_Help" << 1 << "About" << int(PageAbout) << false;
        QTest::newRow("setup: user name")
            << "pushButton_Main_Setup" << 0 << "Change user name" << int(PageAccountName) << false;
        QTest::newRow("setup: password")
            << "pushButton_Main_Setup" << 1 << "Change password" << int(PagePassword) << false;
        // The hook logged in "admin", the administrator: its two entries follow.
        QTest::newRow("setup: accounts") << "pushButton_Main_Setup" << 5 << "Accounts" << 12 << false;
        QTest::newRow("setup: audit trail") << "pushButton_Main_Setup" << 6 << "Audit trail" << 13 << false;
    }

    // Presses the real header button to get the menu, then triggers the entry in code and checks
    // the page reached. Text and position are both compared, so an entry inserted above another
    // one is noticed.
    void menuEntries() {
        QFETCH(QString, button);
        QFETCH(int, entry);
        QFETCH(QString, entryText);
        QFETCH(int, page);
        QFETCH(bool, asks);
        // Starts from a page other than the expected one, so that arriving there proves a change.
        // About is the usual start, and New takes its place when About itself is the goal.
        m_win->form().tabWidget->setCurrentIndex(PageAbout == page ? PageNew : PageAbout);
        // Edit, delete and assessment do not open without a current patient. The other entries run
        // with one set as well.
        m_win->patientPages().current().set(kPatientId);
        auto* header = m_win->findChild<QPushButton*>(button);
        QVERIFY(header != nullptr);
        QTest::mouseClick(header, Qt::LeftButton);
        const QPointer<QMenu> menu = menuOf(header);
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->styleSheet(), m_win->strMenuStyle());
        // Checked first because at() must not be called with an index beyond the list.
        QVERIFY(entry < menu->actions().size());
        QAction* action = menu->actions().at(entry);
        QCOMPARE(action->text(), entryText);
        menu->hide();
        if (asks) {
            // Set up before the trigger, since the question of the delete entry opens inside it.
            // Cancel leaves the patient in the store, and the delete page is still the one shown
            // afterwards.
            whenShown<TipWindow>([](TipWindow* tip) { tip->btnCancel(); });
        }
        action->trigger();
        QCOMPARE(m_win->form().tabWidget->currentIndex(), page);
        m_win->btnNewUser();
    }

    // Without a current patient the pages of one patient are not opened.
    void patientPagesNeedPatient_data() {
        QTest::addColumn<int>("entry");
        QTest::newRow("edit") << 1;
        QTest::newRow("delete") << 2;
    }

    void patientPagesNeedPatient() {
        QFETCH(int, entry);
        // Leaves the window without a current patient, which is the condition this test is about.
        // The page is then moved to About, so that staying there differs from falling back to the
        // new page.
        m_win->btnNewUser();
        m_win->form().tabWidget->setCurrentIndex(PageAbout);
        QTest::mouseClick(m_win->form().pushButton_Main_Manage, Qt::LeftButton);
        QVERIFY(m_win->menu_user());
        // The entry is triggered directly, so the popup is closed before it.
        m_win->menu_user()->hide();
        m_win->menu_user()->actions().at(entry)->trigger();
        QCOMPARE(m_win->form().tabWidget->currentIndex(), int(PageAbout));
        m_win->btnNewUser();
    }

    void backButtonsLeadToNewPage() {
        for (QPushButton* back : {m_win->form().pushButton_New_Quit, m_win->form().pushButton_Edit_Quit,
                                  m_win->form().pushButton_Query_Quit, m_win->form().pushButton_Report_Quit,
                                  m_win->form().pushButton_Preview_Quit, m_win->form().pushButton_Name_Quit,
                                  m_win->form().pushButton_Password_Quit}) {
            m_win->form().tabWidget->setCurrentIndex(PageAbout);
            // A patient is set before each click, so the empty number afterwards is the work of
            // the button and not left over from the one before.
            m_win->patientPages().current().set(kPatientId);
            back->click();
            QCOMPARE(m_win->form().tabWidget->currentIndex(), int(PageNew));
            QVERIFY2(m_win->curr_userid().isEmpty(), qPrintable(back->objectName()));
        }
    }

    // A fresh menu at every press, opened at the same place just below the button.
    void headerMenuIsFreshAndBelowButton() {
        QTest::mouseClick(m_win->form().pushButton_Main_Help, Qt::LeftButton);
        const QPointer<QMenu> first = m_win->menu_help();
        QVERIFY(first);
        QTRY_VERIFY(first->isVisible());
        // Kept before the menu is hidden, to compare with the place of the second one.
        const QPoint firstPos = first->pos();
        first->hide();
        QTest::mouseClick(m_win->form().pushButton_Main_Help, Qt::LeftButton);
        const QPointer<QMenu> second = m_win->menu_help();
        QVERIFY(second);
        // The second press must not show the first menu again. The QPointer allows the comparison
        // even if the first one has been deleted by then.
        QVERIFY(second != first);
        QTRY_VERIFY(second->isVisible());
        QCOMPARE(second->pos(), firstPos);
        const QPushButton* button = m_win->form().pushButton_Main_Help;
        // The button's position within the window plus that of the window, 2 to the right and 30
        // below the button's lower edge. For example, a button at (100, 50) with a height of 40 in
        // a window at (0, 0) gives (102, 120).
        const QPoint expected(button->x() + m_win->x() + 2, button->y() + m_win->y() + button->height() + 30);
        QCOMPARE(second->pos(), expected);
        second->hide();
        // Waited for, since the deletion may be left to the event loop; the pointer turns null
        // when it happens.
        QTRY_VERIFY(!first); // the older menu is gone, not piling up
    }

    // The name rule is checked at saving (the pages say what it refuses); no validator on a name
    // field drops a key unseen, and every field the operator types into is bounded.
    void nameRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("latin with blank") << "Anna Li" << true;
        QTest::newRow("ideographs") << QStringLiteral("张三") << true;
        // The longest name allowed. The row with 82 characters lies just beyond and has to be
        // refused.
        QTest::newRow("81 characters") << QString(81, QLatin1Char('A')) << true;
        QTest::newRow("blank first, trimmed") << " A" << true;
        QTest::newRow("digit") << "A1" << false;
        QTest::newRow("hyphen") << "Anna-Li" << true;
        QTest::newRow("other punctuation") << "Anna;Li" << false;
        QTest::newRow("82 characters") << QString(82, QLatin1Char('A')) << false;
        // U+9FA6 follows directly on U+9FA5, the last ideograph of the block's first edition. A
        // rule that ends its range there would refuse this name.
        QTest::newRow("ideograph of a later Unicode") << QStringLiteral("\u9FA6") << true;
    }

    void nameRule() {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        QCOMPARE(nameAcceptable(text), acceptable);
        for (const QLineEdit* field :
             {m_win->form().lineEdit_Info_Name, m_win->form().lineEdit_Info_Name_4}) {
            // Without a validator no key is swallowed. The length limit is the one restriction
            // left while typing, and nameAcceptable() gives the verdict later.
            QCOMPARE(field->validator(), nullptr);
            QCOMPARE(field->maxLength(), kMaxLineLength);
        }
    }

    void ageValidator_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("120") << "120" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("130") << "130" << false;
        QTest::newRow("letters") << "ab" << false;
    }

    void ageValidator() {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        for (const QLineEdit* field : {m_win->form().lineEdit_Info_Age, m_win->form().lineEdit_Info_Age_2}) {
            // Both fields share one validator object, so a changed range applies to both.
            QCOMPARE(field->validator(), m_win->patientPages().ageValidator());
            // QValidator has a third state, Intermediate, for text that could still become valid.
            // It counts as not acceptable here, so the rows do not depend on which of the two
            // other states a refusal gives.
            QCOMPARE(validate(field->validator(), text) == QValidator::Acceptable, acceptable);
        }
        QVERIFY(m_win->form().lineEdit_Info_Age_4->validator() == nullptr);
    }

    // The screen's available height less the title band (100), the header buttons (40) and a
    // margin (120); the width in proportion, made smaller with the height where the page is
    // narrower. Shown once, the image leaves the window within the screen.
    void descriptionImage() {
        // Taken before the page opens, as the measure for the last check: the image must not make
        // the window need more width.
        const int minimumWidth = m_win->minimumSizeHint().width();
        m_win->btnReportComment();
        QCOMPARE(m_win->form().tabWidget->currentIndex(), int(PageDescription));
        const QImage image(m_dir->file(QStringLiteral("description.png")));
        QVERIFY(!image.isNull());
        // With an available height of 1040, for instance, 1040 - 100 - 40 - 120 leaves 780 for the
        // image.
        const int height = m_win->scheight() - 100 - 40 - 120;
        QVERIFY(height > 0);
        const QLabel* label = m_win->form().label_preview_readme_png;
        // Multiplies before dividing, as whole numbers would otherwise lose the proportion. An
        // image of 1000 by 1500 at a height of 780 becomes 1000 * 780 / 1500 = 520 wide.
        const int fullWidth = image.width() * height / image.height();
        if (fullWidth <= m_win->form().tabWidget->contentsRect().width() - 40) {
            QCOMPARE(label->maximumHeight(), height);
            QCOMPARE(label->maximumWidth(), fullWidth);
        } else {
            QVERIFY(label->maximumHeight() < height);
            QVERIFY(label->maximumWidth() <= m_win->form().tabWidget->contentsRect().width());
            // Compares the proportions by cross multiplication, without fractions. Rounding the
            // width by up to a pixel shifts the difference by up to the image's height, and
            // rounding the height by up to its width, so their sum is the tolerance.
            QVERIFY(std::abs(label->maximumWidth() * image.height() -
                             label->maximumHeight() * image.width()) <= image.width() + image.height());
        }
        QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
        // Lets the layout take in the new image before the minimum size is read again.
        QCoreApplication::processEvents();
        QCOMPARE(m_win->minimumSizeHint().width(), minimumWidth);
    }

    // A missing or unreadable image leaves the label as it was and logs an ERROR entry.
    void descriptionImageUnreadable_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a PNG") << QByteArray("GIF89a this is not a picture");
    }

    void descriptionImageUnreadable() {
        QFETCH(QByteArray, content);
        const QString path = m_dir->file(QStringLiteral("description.png"));
        // The original is kept under another name, because later tests use the same directory. The
        // copy is checked before the original is removed.
        QVERIFY(QFile::copy(path, path + QStringLiteral(".keep")));
        QFile::remove(path);
        // For the row "missing" nothing is written, so the path stays without a file. The other
        // row puts a file there that can be opened but not decoded.
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // The cache key identifies a pixmap, so equal keys mean that the label still has the very
        // same one and not a reloaded copy. In a full run it is the image that descriptionImage()
        // loaded.
        const qint64 before = m_win->form().label_preview_readme_png->pixmap(Qt::ReturnByValue).cacheKey();
        const int maxHeight = m_win->form().label_preview_readme_png->maximumHeight();
        {
            // Captures the log for this block alone, so the count of one covers just the opening
            // of the page.
            LogCapture entries;
            // Moves away first, so that the page check proves the description page opens even
            // without a usable image.
            m_win->form().tabWidget->setCurrentIndex(PageNew);
            m_win->btnReportComment();
            QCOMPARE(m_win->form().tabWidget->currentIndex(), int(PageDescription));
            QCOMPARE(entries.entries().size(), 1);
            QVERIFY2(entries.entries().first().contains(QLatin1String(" - ERROR: ")),
                     qPrintable(entries.entries().first()));
        }
        QCOMPARE(m_win->form().label_preview_readme_png->pixmap(Qt::ReturnByValue).cacheKey(), before);
        QCOMPARE(m_win->form().label_preview_readme_png->maximumHeight(), maxHeight);
        // Cleared before the renaming, since QFile::rename() does not replace an existing file.
        QFile::remove(path);
        QVERIFY(QFile::rename(path + QStringLiteral(".keep"), path));
    }

    // Buttons laid over one another or over a field or list of the page (a button added to a
    // page outside its layout lands on whatever is there).
    static QStringList overlaps(QWidget* page) {
        QList<QWidget*> parts;
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            // isVisibleTo() asks whether the widget would show if the page did, so hidden parts do
            // not count. Widgets without an object name are left out.
            if (widget->isVisibleTo(page) && !widget->objectName().isEmpty() &&
                (qobject_cast<QPushButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                 qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTableWidget*>(widget) ||
                 qobject_cast<QComboBox*>(widget) || qobject_cast<QDateEdit*>(widget))) {
                parts << widget;
            }
        }
        // Positions are relative to the direct parent, so they are converted to the page's
        // coordinates before two widgets with different parents are compared.
        const auto area = [page](const QWidget* widget) {
            return QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
        };
        QStringList found;
        for (const QWidget* button : parts) {
            if (qobject_cast<const QPushButton*>(button) == nullptr) {
                continue;
            }
            for (const QWidget* other : parts) {
                // A widget inside another one overlaps it by nature, so ancestors are skipped. A
                // pair of two buttons comes up twice in these loops, and the order of their
                // addresses decides which of the two is reported. std::less is used because plain
                // < gives no guaranteed order for unrelated objects. A button and a field come up
                // once, since the outer loop takes buttons only.
                if (other != button && !other->isAncestorOf(button) && !button->isAncestorOf(other) &&
                    area(button).intersects(area(other)) &&
                    (qobject_cast<const QPushButton*>(other) == nullptr || std::less<>()(button, other))) {
                    found << QStringLiteral("%1 overlaps %2").arg(button->objectName(), other->objectName());
                }
            }
        }
        return found;
    }

    // At the sizes of the smallest clinic screens (the test screen is smaller), no label or
    // button text of the header and of any page is cut in English, and every button lies
    // within its page.
    void textsFitTheirBoxes_data() {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1280x1024") << QSize(1280, 1024);
        QTest::newRow("1366x768") << QSize(1366, 768);
    }
    // Collects all the findings in one list and checks it at the end, so that a single run names
    // every text and button that does not fit.
    void textsFitTheirBoxes() {
        QFETCH(QSize, screen);
        // A maximized window would not keep the size asked for, so it is returned to its normal
        // state before the resize.
        m_win->showNormal();
        QCoreApplication::processEvents();
        m_win->resize(screen);
        QTRY_COMPARE(m_win->size(), screen);
        QStringList clipped;
        const auto check = [&](QWidget* widget, const QString& text, int padding) {
            // The width of the text in the widget's own font plus the padding. A text of 95 px on
            // a button with a padding of 20 needs 115 and is reported if the contents area is 110
            // wide.
            const int needed = widget->fontMetrics().horizontalAdvance(text) + padding;
            // Only the form's own widgets: views other pages add have no object name.
            if (!widget->objectName().isEmpty() && !text.isEmpty() &&
                needed > widget->contentsRect().width()) {
                clipped << QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                               .arg(widget->objectName(), text)
                               .arg(needed)
                               .arg(widget->contentsRect().width());
            }
        };
        const auto checkAll = [&](QWidget* area) {
            for (QLabel* label : area->findChildren<QLabel*>()) {
                // The title band is left out of the check.
                if (label != m_win->form().label_title) {
                    check(label, label->text(), 0);
                }
            }
            for (QPushButton* button : area->findChildren<QPushButton*>()) {
                check(button, button->text(), 20); // the theme's padding
            }
        };
        // A page is laid out when it is shown: each in turn.
        QTabWidget* pages = m_win->form().tabWidget;
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            QCoreApplication::processEvents();
            QWidget* shown = pages->currentWidget();
            checkAll(shown);
            for (const QPushButton* button : shown->findChildren<QPushButton*>()) {
                // The whole rectangle has to lie within the page; a button that sticks out partly
                // is reported too.
                if (!QRect(QPoint(0, 0), shown->size())
                         .contains(QRect(button->mapTo(shown, QPoint(0, 0)), button->size()))) {
                    clipped << QStringLiteral("%1 lies outside page %2").arg(button->objectName()).arg(page);
                }
            }
            clipped << overlaps(shown);
        }
        for (QWidget* header :
             {static_cast<QWidget*>(m_win->form().pushButton_Main_Manage->parentWidget())}) {
            // Direct children only, so the search takes the buttons of the header and does not go
            // down into nested widgets.
            for (QPushButton* button :
                 header->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
                check(button, button->text(), 20);
            }
        }
        // A minimum size above the screen's would make the window refuse the size of such a
        // screen.
        QVERIFY(m_win->minimumSizeHint().width() <= screen.width());
        QVERIFY(m_win->minimumSizeHint().height() <= screen.height());
        pages->setCurrentIndex(PageNew);
        // The page and the window state are restored before the list is checked, so a failure here
        // does not disturb the next test.
        m_win->showMaximized();
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }

    // A state change that leaves the frame taller than the available height shrinks the window
    // by the excess; a window that fits is left alone.
    void fitToScreen_data() {
        QTest::addColumn<int>("extra"); // height beyond the available height
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("too tall") << 150 << true;
        QTest::newRow("fits") << -100 << false;
    }

    // Gives the window a chosen frame height, reports a state change to it and compares the height
    // afterwards. With 800 available, the first row starts from a frame of 950 and ends at 800,
    // while the second stays at 700.
    void fitToScreen() {
        QFETCH(int, extra);
        QFETCH(bool, shrinks);
        // The description image holds the window at least as large as itself; without it the
        // window can be as low as the small test screen.
        m_win->form().label_preview_readme_png->clear();
        // Lifts the limits that the description page set on the label; QWIDGETSIZE_MAX is Qt's
        // value for no limit.
        m_win->form().label_preview_readme_png->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        const int available = m_win->screen()->availableGeometry().height();
        m_win->showNormal();
        // The height the title bar and borders add. resize() sets the size without the frame, so
        // this is taken off: 800 + 150 with a frame of 30 asks for 920.
        const int frameExtra = m_win->frameGeometry().height() - m_win->geometry().height();
        m_win->resize(m_win->width(), available + extra - frameExtra);
        const QRect before = m_win->geometry();
        // Makes sure the window really took the height. If a minimum size had held it back, the
        // comparison below would mean nothing.
        QCOMPARE(m_win->frameGeometry().height(), available + extra);
        // The event is built and sent by hand, which runs the window's handling at once and does
        // not depend on a window manager. The window's real state does not change.
        QWindowStateChangeEvent change(Qt::WindowNoState);
        QCoreApplication::sendEvent(m_win.get(), &change);
        QCOMPARE(m_win->frameGeometry().height(), shrinks ? available : available + extra);
        // The correction concerns the height alone.
        QCOMPARE(m_win->width(), before.width());
        m_win->showMaximized();
    }

    // The exit question defaults to No; No (or Escape) leaves the window as it was.
    void quitQuestionAnsweredNo() {
        m_win->form().tabWidget->setCurrentIndex(PageAbout);
        // Starts as false, so the test also fails if the question never appears.
        bool defaultIsNo = false;
        QString title;
        // Set up before btnQuit(), which waits for the answer. The values are stored and compared
        // afterwards, outside the callback.
        whenShown<QMessageBox>([&](QMessageBox* box) {
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            title = box->windowTitle();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        m_win->btnQuit();
        QVERIFY(defaultIsNo);
        QCOMPARE(title, QStringLiteral("Exit"));
        QVERIFY(m_win->isVisible());
        QCOMPARE(m_win->form().tabWidget->currentIndex(), int(PageAbout));
        m_win->btnNewUser();
    }
};

// Written out instead of QTEST_MAIN because the window runs under the program's Application class.
// It is created before the test object and so outlives it, and with it a window the test might
// still hold.
int main(int argc, char** argv) {
    Application app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow.moc"
