// The account name and password pages of the real main window over a real database file,
// each change followed by logins through the real login dialog.
#include "accountfixture.h"
#include "modalboxes.h"

#include "base/i18n.h"
#include "base/mocatalog.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "store/audit.h"
#include "store/mysqlite.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <memory>

using namespace tavlin;
using tavlin::test::Box;
using tavlin::test::ModalAnswerer;
using tavlin::test::whenShown;

namespace {

// The password constants all differ, so a login or a hash that matches one of them cannot be
// mistaken for a match with another. kPassword is the one seeded into the table, kNewPassword the
// one the password page sets.
const QString kPassword = QStringLiteral("Mein-Pw-3141");
const QString kNewPassword = QStringLiteral("Neu#Pass-29");
const QString kWrong = QStringLiteral("Falsch-Pw-13");
const QString kInstalledInitial = QStringLiteral("tavlin2026");
// Seeded as the change time of the account. It is older than any stamp taken during a run, so a
// save that left it in place would fail the lower bound in rename and passwordChange.
const QString kOldStamp = QStringLiteral("2020/01/02 03:04:05");
// cleanup searches the log of each test for these strings. A password constant added above is
// covered by that search only if it is listed here as well.
const QStringList kSecrets{kPassword, kNewPassword, kWrong, kInstalledInitial};

// The installed catalogs, with an English text for the refusal that must never be looked up.
class CatalogWithRefusal final : public MessageCatalog {
public:
    // Shares ownership of the wrapped catalog, which must not be null, because lookup forwards to
    // it unchecked. englishCatalog verifies the loaded catalog before it builds this wrapper.
    explicit CatalogWithRefusal(std::shared_ptr<const MessageCatalog> installed)
        : m_installed(std::move(installed)) {}
    [[nodiscard]] std::optional<QString> lookup(const QByteArray& key) const override {
        // Keys are the UTF-8 bytes of the Chinese source text. If the account name page ever
        // passed its refusal through the catalog, the box would show this English sentence, and
        // the "wrong password" row of englishCatalog would fail.
        if (key == QStringLiteral("密码有误，请重试！").toUtf8()) {
            return QStringLiteral("Wrong password, please try again!");
        }
        return m_installed->lookup(key);
    }

private:
    std::shared_ptr<const MessageCatalog> m_installed;
};

// Taken before and after a save to bracket the stored stamp. The stamps are compared as plain
// strings, which gives time order because year, month, day and time follow each other with fixed
// widths.
QString stampNow() {
    return timeStamp(QDateTime::currentDateTime());
}

// Logs in through a fresh login dialog; refusals are answered and dropped.
bool logsIn(const QString& name, const QString& password) {
    // The dialog is shown without exec(), so no loop of its own runs, and its outcome is read
    // directly from result() after the click.
    LoginWindow dialog;
    dialog.show();
    dialog.lineEdit_Username->setText(name);
    dialog.lineEdit_Password->setText(password);
    // Must exist before the click: a refusal opens a message box whose loop runs inside click(),
    // and without something to answer it the call would not return.
    ModalAnswerer watcher;
    dialog.pushButton_Login->click();
    // A dialog that was never accepted keeps the result Rejected, so a refusal yields false. The
    // name is compared trimmed, so the dialog has to report it without surrounding blanks.
    return dialog.result() == QDialog::Accepted && dialog.username == name.trimmed();
}

} // namespace

// The tests follow one pattern: open the window, seed the accounts, open a page, fill its fields,
// click save through the helper, then check the box, the stored rows and usually a login. init and
// cleanup give each data row its own working directory and window, so no row depends on another.
class TestAccountPages : public QObject {
    Q_OBJECT

    std::unique_ptr<accounttest::AccountWork> m_work;
    // Declared after m_work, so it is destroyed first and the window never outlives the directory
    // it works in. cleanup keeps the same order explicitly.
    std::unique_ptr<m_window> m_win;

    // The main window in a fresh working directory laid out like the program directory.
    void openWindow(bool runLoginStep) {
        // Passing true leaves the login step of the start-up to run once events are processed.
        // Passing false skips it, for tests that only need the pages.
        const QString app = QStringLiteral(TAVLIN_APP_DIR);
        QVERIFY(QFile::copy(app + QStringLiteral("/config.ini"), m_work->path(QStringLiteral("config.ini"))));
        QVERIFY(QFile::link(app + QStringLiteral("/simsun.ttc"), m_work->path(QStringLiteral("simsun.ttc"))));
        // Drops a store connection left open from before, so that the window starts with its own.
        closeDB();
        m_win = std::make_unique<m_window>();
        if (!runLoginStep) {
            // The timer starts the login step, and it cannot have fired yet because no events have
            // been processed since the window was built. Stopping it here keeps the login dialog
            // from opening during the test.
            m_win->timer()->stop();
            // Stands in for the login, which would have put the account name into this field. The
            // tests read it later to see whether a change reached the window.
            m_win->form().lineEdit_account->setText(QStringLiteral("admin"));
        }
    }

    // Each row holds the account name, the stored password (hashed or clear) and the stamp, in the
    // order in which rows() returns them.
    void useAccounts(const QList<QStringList>& rows) { accounttest::setUsers(m_work->db(), rows); }

    QList<QVariantList> rows() const { return accounttest::userRows(m_work->db()); }

    // Clicks a save button; the boxes it showed, each with the account field as it was then.
    QList<Box> save(QPushButton* button) {
        // The watcher has to be in place before the click, since the box blocks inside mouseClick
        // until it is answered. The callback records the account field while the box is open,
        // which lets rename prove that the field changes only afterwards.
        ModalAnswerer watcher([this] { return m_win->form().lineEdit_account->text(); });
        QTest::mouseClick(button, Qt::LeftButton);
        return watcher.boxes();
    }

    // The size is checked first because QCOMPARE leaves this function on failure, so boxes[0] is
    // read only when it exists. It leaves only this function, though: the calling test goes on
    // with its next line.
    static void verifyBox(const QList<Box>& boxes, QMessageBox::Icon icon, const QString& text) {
        QCOMPARE(boxes.size(), 1);
        // Compared by name, so that a failure prints readable icon names instead of numbers.
        QCOMPARE(accounttest::iconName(boxes[0].icon), accounttest::iconName(icon));
        // The title goes through the catalog while the text is compared as given. With the null
        // catalog set by init, both are the Chinese source texts.
        QCOMPARE(boxes[0].title, _("提示"));
        QCOMPARE(boxes[0].text, text);
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

private slots:
    // The program's own loop runs here, inside one test process. Qt 6 would also end every later
    // loop (message boxes included) once a test's last window closed; only the program's own
    // quit may end a loop here.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() {
        // Without a catalog the messages appear in their Chinese source form, which the expected
        // texts rely on. englishCatalog installs its own afterwards.
        setCatalog(nullptr);
        m_work = std::make_unique<accounttest::AccountWork>();
    }

    void cleanup() {
        // Left set, the variable would also log in the tests that follow, and
        // closingTheLoginEndsTheProgram needs a dialog that stays open.
        qunsetenv("TAVLIN_TEST_LOGIN");
        // The window goes before the connection it uses is closed.
        m_win.reset();
        closeDB();
        setCatalog(nullptr);
        // The log belongs to the working directory, so it is read before m_work is released and
        // checked after everything has been torn down.
        const QString log = m_work->logText();
        m_work.reset();
        accounttest::verifyNoSecret(log, kSecrets, "the log");
    }

    // A newcomer's first start with the installed config.ini: the documented initial password
    // logs in, is changed on the password page, and no longer works afterwards.
    void firstStartThenPasswordChange() {
        // Name and password are separated by a tab. The variable must be set before the window's
        // login step runs; with it the login completes without this test touching the dialog.
        qputenv("TAVLIN_TEST_LOGIN", QString(QStringLiteral("admin\t") + kInstalledInitial).toUtf8());
        openWindow(true);
        {
            // The window exists already, but its login step has not run, since no events were
            // processed. The single table row checked below therefore shows that the customers are
            // loaded with the login and not when the window is built. The block closes this
            // connection before the event loop starts.
            tavlin::test::SideConnection side(m_work->db());
            QVERIFY(
                side.exec(QStringLiteral("insert into customer(userid, name, sex) values(?, ?, ?)"),
                          {QStringLiteral("240131090500"), QStringLiteral("Anna Li"), QStringLiteral("女")}));
        }
        // Runs the event loop until the login step has filled the field, or fails after the time
        // limit of the macro.
        QTRY_COMPARE(m_win->form().lineEdit_account->text(), QStringLiteral("admin"));
        QCOMPARE(m_win->form().tableWidget->rowCount(), 1);

        m_win->btnChangeUserPwd();
        QCOMPARE(m_win->form().tabWidget->currentIndex(), int(PagePassword));
        m_win->form().lineEdit_Password_Name->setText(QStringLiteral("admin"));
        m_win->form().lineEdit_Password_Old->setText(kInstalledInitial);
        m_win->form().lineEdit_Password_New->setText(kNewPassword);
        m_win->form().lineEdit_Password_Renew->setText(kNewPassword);
        verifyBox(save(m_win->form().pushButton_Password_Save), QMessageBox::Information,
                  QStringLiteral("修改密码成功！"));

        // The old password is tried first and must fail. Trying only the new one would not show
        // that the old one stopped working.
        QVERIFY(!logsIn(QStringLiteral("admin"), kInstalledInitial));
        QVERIFY(logsIn(QStringLiteral("admin"), kNewPassword));
        // This test seeds no accounts, so the single row is the one the fresh database came with,
        // now holding a hash.
        const QList<QVariantList> after = rows();
        QCOMPARE(after.size(), 1);
        QVERIFY(isPasswordHash(after[0][1].toString()));
    }

    void closingTheLoginEndsTheProgram_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("close button") << false;
    }

    // The login step of the start-up: a dialog closed without login ends the event loop with
    // status 0, and nobody is let in.
    void closingTheLoginEndsTheProgram() {
        QFETCH(bool, escape);
        openWindow(true);
        // Registered before exec(), because the dialog appears only once the loop runs and the
        // handler has to act from inside it.
        whenShown<LoginWindow>([escape](LoginWindow* dialog) {
            // A correct password is already typed in, so the test also shows that closing the
            // dialog does not submit what it contains.
            dialog->lineEdit_Password->setText(kInstalledInitial);
            if (escape) {
                QTest::keyClick(dialog->lineEdit_Password, Qt::Key_Escape);
            } else {
                dialog->close();
            }
        });
        // The application's own loop, as in the program; a program that never ends fails here.
        QTimer neverEnds;
        neverEnds.setSingleShot(true);
        // Status 99 differs from the expected 0, so a program that keeps running fails the
        // comparison after two minutes instead of hanging.
        connect(&neverEnds, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        neverEnds.start(120000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(m_win->form().lineEdit_account->text().isEmpty());
    }

    void openingEmptiesTheFields_data() {
        QTest::addColumn<int>("page");
        QTest::newRow("account name page") << int(PageAccountName);
        QTest::newRow("password page") << int(PagePassword);
    }

    void openingEmptiesTheFields() {
        QFETCH(int, page);
        openWindow(false);
        // The page under test decides which line edits are filled and checked: three on the
        // account name page, four on the password page.
        const QList<QLineEdit*> fields =
            page == PageAccountName
                ? QList<QLineEdit*>{m_win->form().lineEdit_Name_Old, m_win->form().lineEdit_Name_New,
                                    m_win->form().lineEdit_Name_Password}
                : QList<QLineEdit*>{m_win->form().lineEdit_Password_Name, m_win->form().lineEdit_Password_Old,
                                    m_win->form().lineEdit_Password_New,
                                    m_win->form().lineEdit_Password_Renew};
        // The fields of a new window could be empty anyway. Filling them first makes sure that it
        // is the opening of the page that clears them.
        for (QLineEdit* field : fields) {
            field->setText(QStringLiteral("left over"));
        }
        page == PageAccountName ? m_win->btnChangeUserName() : m_win->btnChangeUserPwd();
        QCOMPARE(m_win->form().tabWidget->currentIndex(), page);
        for (QLineEdit* field : fields) {
            QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
        }
    }

    void renameRefused_data() {
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");

        // This message appears only when all three fields are blank. The rows below with a single
        // empty field get the wrong-password message instead.
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "数据不能为空！";
        // Tab, ideographic space (U+3000) and ordinary blanks all count as empty, so this row ends
        // like the one above.
        QTest::newRow("only blanks") << " \t"
                                     << "\u3000"
                                     << "  "
                                     << "数据不能为空！";
        QTest::newRow("wrong password") << "admin"
                                        << "chief" << kWrong << "密码有误，请重试！";
        // An unknown name gets the same message as a wrong password, so the answer does not reveal
        // whether the account exists.
        QTest::newRow("unknown account") << "root"
                                         << "chief" << kPassword << "密码有误，请重试！";
        QTest::newRow("old name empty") << ""
                                        << "chief" << kPassword << "密码有误，请重试！";
        QTest::newRow("password empty") << "admin"
                                        << "chief"
                                        << ""
                                        << "密码有误，请重试！";
        // Names that would pass for another in the trail and at the login.
        const QString invisible = QStringLiteral("用户名不能包含不可见字符、控制字符或连续空格！");
        QTest::newRow("zero-width space") << "admin"
                                          << "chief\u200B" << kPassword << invisible;
        // The escape takes exactly four hex digits, so the "c" of "chief" is not drawn into it and
        // the text is U+202E followed by "chief".
        QTest::newRow("direction override") << "admin"
                                            << "\u202Echief" << kPassword << invisible;
        QTest::newRow("two spaces") << "admin"
                                    << "chief  one" << kPassword << invisible;
    }

    void renameRefused() {
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QFETCH(QString, password);
        QFETCH(QString, message);
        openWindow(false);
        useAccounts({{QStringLiteral("admin"), hashPassword(kPassword), kOldStamp}});
        // Read after seeding, so the later comparison covers name, stored password and stamp. Even
        // a save that rewrote the same values with a new stamp would be noticed.
        const QList<QVariantList> before = rows();
        m_win->btnChangeUserName();
        m_win->form().lineEdit_Name_Old->setText(oldName);
        m_win->form().lineEdit_Name_New->setText(newName);
        m_win->form().lineEdit_Name_Password->setText(password);

        verifyBox(save(m_win->form().pushButton_Name_Save), QMessageBox::Warning, message);
        QCOMPARE(rows(), before);
        QCOMPARE(m_win->form().lineEdit_account->text(), QStringLiteral("admin"));
        QCOMPARE(m_win->form().tabWidget->currentIndex(), int(PageAccountName));
        // A refusal leaves the input as typed, surrounding blanks included, so that the user can
        // correct it.
        QCOMPARE(m_win->form().lineEdit_Name_Old->text(), oldName);
        QCOMPARE(m_win->form().lineEdit_Name_New->text(), newName);
        QCOMPARE(m_win->form().lineEdit_Name_Password->text(), password);
    }

    void rename_data() {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<bool>("storedClear");
        QTest::addColumn<QString>("expectedName");

        QTest::newRow("plain") << "chief" << kPassword << false << "chief";
        // Both inputs are trimmed before use: the name becomes "chief", and the password matches
        // the stored one although it was typed with a blank on each side.
        QTest::newRow("blanks around the inputs")
            << "\u3000chief \t" << QString(" " + kPassword + " ") << false << "chief";
        QTest::newRow("clear password of an earlier installation") << "chief" << kPassword << true << "chief";
        // An empty new name is accepted as long as the other fields are not blank. The account is
        // then stored, shown and logged in under the empty name.
        QTest::newRow("new name empty") << "" << kPassword << false << "";
        // The name must arrive in the table character for character; quote, semicolon and SQL
        // words have no effect on the statement.
        QTest::newRow("name with quote and SQL words")
            << "o'brien; drop table user" << kPassword << false << "o'brien; drop table user";
        // U+FF43, FF48, FF49, FF45 and FF46 are the full-width forms of c, h, i, e and f, so the
        // stored name is the plain "chief".
        QTest::newRow("full-width letters, kept in their plain form")
            << "\uFF43\uFF48\uFF49\uFF45\uFF46" << kPassword << false << "chief";
    }

    void rename() {
        QFETCH(QString, newName);
        QFETCH(QString, typedPassword);
        QFETCH(bool, storedClear);
        QFETCH(QString, expectedName);
        openWindow(false);
        useAccounts(
            {{QStringLiteral("admin"), storedClear ? kPassword : hashPassword(kPassword), kOldStamp}});
        // Opening the page empties its fields, so it has to come before they are filled. The
        // leading blank in the old name shows that this field is trimmed too.
        m_win->btnChangeUserName();
        m_win->form().lineEdit_Name_Old->setText(QStringLiteral(" admin"));
        m_win->form().lineEdit_Name_New->setText(newName);
        m_win->form().lineEdit_Name_Password->setText(typedPassword);

        const QString from = stampNow();
        const QList<Box> boxes = save(m_win->form().pushButton_Name_Save);
        const QString to = stampNow();
        verifyBox(boxes, QMessageBox::Information, QStringLiteral("修改用户名成功！"));
        // The message comes first; the account field changes after it was answered.
        QCOMPARE(boxes[0].snapshot, QStringLiteral("admin"));
        QCOMPARE(m_win->form().lineEdit_account->text(), expectedName);
        QCOMPARE(m_win->form().tabWidget->currentIndex(), int(PageAccountName));
        // The field keeps the name as typed, while the account field and the table hold the
        // cleaned one.
        QCOMPARE(m_win->form().lineEdit_Name_New->text(), newName);

        const QList<QVariantList> after = rows();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0][0].toString(), expectedName);
        // In the row with a clear stored password this proves that renaming also replaces it by a
        // hash, which still has to accept the same password.
        QVERIFY(isPasswordHash(after[0][1].toString()));
        QVERIFY(verifyPassword(after[0][1].toString(), kPassword));
        const QString stamp = after[0][2].toString();
        QVERIFY2(from <= stamp && stamp <= to, qPrintable(stamp));

        QVERIFY(!logsIn(QStringLiteral("admin"), kPassword));
        QVERIFY(logsIn(expectedName, kPassword));
        // The trail names both: who it was and who it is now.
        const std::optional<QVector<AuditEntry>> trail = readAudit({});
        QVERIFY(trail);
        const auto renamed = std::find_if(trail->begin(), trail->end(), [](const AuditEntry& e) {
            return e.action == QLatin1String("name-changed");
        });
        QVERIFY(renamed != trail->end());
        // For the row with the empty new name the expected detail ends right after "new name: ".
        QCOMPARE(renamed->detail, QStringLiteral("old name: admin; new name: %1").arg(expectedName));
    }

    void passwordRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<QString>("message");

        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << ""
                                   << "数据不能为空！";
        QTest::newRow("only blanks") << "  "
                                     << "\t"
                                     << "\u3000"
                                     << " "
                                     << "数据不能为空！";
        // The repetition is checked before the old password: a wrong one is not reported here.
        QTest::newRow("repetition differs, old password wrong")
            << "admin" << kWrong << kNewPassword << "Neu#Pass-30"
            << "新密码两次输入不一致！";
        // One filled field is enough to get past the check for all-empty input, and the mismatch
        // is then reported before name and old password are looked at.
        QTest::newRow("repetition differs, rest empty") << ""
                                                        << "" << kNewPassword << ""
                                                        << "新密码两次输入不一致！";
        QTest::newRow("old password wrong")
            << "admin" << kWrong << kNewPassword << kNewPassword << "旧密码有误，请检查后重试！";
        QTest::newRow("unknown account")
            << "root" << kPassword << kNewPassword << kNewPassword << "旧密码有误，请检查后重试！";
        QTest::newRow("name empty") << "" << kPassword << kNewPassword << kNewPassword
                                    << "旧密码有误，请检查后重试！";
    }

    void passwordRefused() {
        QFETCH(QString, name);
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, repeated);
        QFETCH(QString, message);
        openWindow(false);
        useAccounts({{QStringLiteral("admin"), hashPassword(kPassword), kOldStamp}});
        const QList<QVariantList> before = rows();
        m_win->btnChangeUserPwd();
        m_win->form().lineEdit_Password_Name->setText(name);
        m_win->form().lineEdit_Password_Old->setText(oldPassword);
        m_win->form().lineEdit_Password_New->setText(newPassword);
        m_win->form().lineEdit_Password_Renew->setText(repeated);

        verifyBox(save(m_win->form().pushButton_Password_Save), QMessageBox::Warning, message);
        QCOMPARE(rows(), before);
        QCOMPARE(m_win->form().tabWidget->currentIndex(), int(PagePassword));
        QCOMPARE(m_win->form().lineEdit_Password_Old->text(), oldPassword);
        QCOMPARE(m_win->form().lineEdit_Password_Renew->text(), repeated);
        // Beyond the unchanged row, this shows that the old password is still accepted at the
        // login.
        QVERIFY(logsIn(QStringLiteral("admin"), kPassword));
    }

    void passwordChange_data() {
        QTest::addColumn<QString>("typedNew");
        QTest::addColumn<QString>("typedRepeat");
        QTest::addColumn<bool>("storedClear");
        QTest::addColumn<QString>("stored");

        QTest::newRow("plain") << kNewPassword << kNewPassword << false << kNewPassword;
        // As typed, the two entries differ. They agree once trimmed, and the trimmed form is what
        // gets stored.
        QTest::newRow("blanks around the new password")
            << QString("  " + kNewPassword + "\u3000") << QString("\t" + kNewPassword) << false
            << kNewPassword;
        QTest::newRow("clear password of an earlier installation")
            << kNewPassword << kNewPassword << true << kNewPassword;
        // An empty string and a single blank agree after trimming, and name and old password are
        // filled, so the change goes through and the account ends up with an empty password.
        QTest::newRow("both new fields empty") << ""
                                               << " " << false << "";
    }

    void passwordChange() {
        QFETCH(QString, typedNew);
        QFETCH(QString, typedRepeat);
        QFETCH(bool, storedClear);
        QFETCH(QString, stored);
        openWindow(false);
        useAccounts(
            {{QStringLiteral("admin"), storedClear ? kPassword : hashPassword(kPassword), kOldStamp}});
        m_win->btnChangeUserPwd();
        m_win->form().lineEdit_Password_Name->setText(QStringLiteral("admin "));
        m_win->form().lineEdit_Password_Old->setText(QStringLiteral(" ") + kPassword);
        m_win->form().lineEdit_Password_New->setText(typedNew);
        m_win->form().lineEdit_Password_Renew->setText(typedRepeat);

        const QString from = stampNow();
        const QList<Box> boxes = save(m_win->form().pushButton_Password_Save);
        const QString to = stampNow();
        verifyBox(boxes, QMessageBox::Information, QStringLiteral("修改密码成功！"));
        QCOMPARE(m_win->form().lineEdit_account->text(), QStringLiteral("admin"));
        QCOMPARE(m_win->form().lineEdit_Password_New->text(), typedNew);

        const QList<QVariantList> after = rows();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0][0].toString(), QStringLiteral("admin"));
        const QString value = after[0][1].toString();
        QVERIFY(isPasswordHash(value));
        // Every string contains the empty one, so this check would fail for the row with the empty
        // password; it is skipped there.
        QVERIFY(stored.isEmpty() || !value.contains(stored));
        QVERIFY(verifyPassword(value, stored));
        QVERIFY(!verifyPassword(value, kPassword));
        // Only the row with blanks around the password gets here: the hash must accept the trimmed
        // password but not the text with its blanks.
        if (typedNew != stored) {
            QVERIFY(!verifyPassword(value, typedNew));
        }
        const QString stamp = after[0][2].toString();
        QVERIFY2(from <= stamp && stamp <= to, qPrintable(stamp));

        QVERIFY(!logsIn(QStringLiteral("admin"), kPassword));
        QVERIFY(logsIn(QStringLiteral("admin"), stored));
    }

    void failures_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("lookupFails");
        QTest::addColumn<QString>("message"); // empty: no box at all

        // Two kinds of failure are tested on both pages: the lookup works but the update is not
        // taken, or the lookup itself cannot run.
        QTest::newRow("rename not stored") << int(PageAccountName) << false << "修改用户名时发生异常！";
        QTest::newRow("password not stored") << int(PagePassword) << false << "修改密码时发生异常！";
        QTest::newRow("rename, account lookup fails") << int(PageAccountName) << true << "";
        QTest::newRow("password, account lookup fails") << int(PagePassword) << true << "";
    }

    // A change the store does not take is reported with an information box; a lookup that
    // cannot run ends the change silently (it is in the log). Nothing is written either way.
    void failures() {
        QFETCH(int, page);
        QFETCH(bool, lookupFails);
        QFETCH(QString, message);
        openWindow(false);
        useAccounts({{QStringLiteral("admin"), hashPassword(kPassword), kOldStamp}});
        // Comes after the seeding, which has to write the table before updates are blocked.
        accounttest::blockUserUpdates(m_work->db());
        const QList<QVariantList> before = rows();
        QPushButton* saveButton = nullptr;
        if (page == PageAccountName) {
            m_win->btnChangeUserName();
            m_win->form().lineEdit_Name_Old->setText(QStringLiteral("admin"));
            m_win->form().lineEdit_Name_New->setText(QStringLiteral("chief"));
            m_win->form().lineEdit_Name_Password->setText(kPassword);
            saveButton = m_win->form().pushButton_Name_Save;
        } else {
            m_win->btnChangeUserPwd();
            m_win->form().lineEdit_Password_Name->setText(QStringLiteral("admin"));
            m_win->form().lineEdit_Password_Old->setText(kPassword);
            m_win->form().lineEdit_Password_New->setText(kNewPassword);
            m_win->form().lineEdit_Password_Renew->setText(kNewPassword);
            saveButton = m_win->form().pushButton_Password_Save;
        }
        if (lookupFails) {
            // Renaming the table makes the account lookup fail, although the window and its
            // connection are intact. It happens only after the page is filled, and the connection
            // is closed again before the save.
            tavlin::test::SideConnection side(m_work->db());
            QVERIFY(side.exec(QStringLiteral("alter table user rename to user_gone")));
        }

        const QList<Box> boxes = save(saveButton);
        if (message.isEmpty()) {
            QVERIFY(boxes.isEmpty());
            QVERIFY(m_work->logText().contains(QLatin1String(" - ERROR: ")));
            tavlin::test::SideConnection side(m_work->db());
            // The table gets its name back because rows() reads it under the name user just below.
            QVERIFY(side.exec(QStringLiteral("alter table user_gone rename to user")));
        } else {
            // A change that could not be stored is shown with the information icon, unlike the
            // refusals, which use the warning icon.
            verifyBox(boxes, QMessageBox::Information, message);
        }
        QCOMPARE(rows(), before);
        QCOMPARE(m_win->form().lineEdit_account->text(), QStringLiteral("admin"));
    }

    // With the English catalog every message of the pages is English, except the refusal of
    // the account name page, which is shown as written.
    void englishCatalog_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << kWrong << "密码有误，请重试！";
        QTest::newRow("renamed") << kPassword << "The user name has been changed!";
    }

    void englishCatalog() {
        QFETCH(QString, password);
        QFETCH(QString, message);
        const CatalogLoad load = loadCatalogs(QStringLiteral(TAVLIN_APP_DIR), QStringLiteral("tavlin"));
        // Has to hold before the next line, as CatalogWithRefusal forwards lookups to this catalog
        // without a null check.
        QVERIFY2(load.catalog, qPrintable(load.error));
        // Installed before the window is built, so that texts fetched during construction come
        // from it as well.
        setCatalog(std::make_shared<CatalogWithRefusal>(load.catalog));
        openWindow(false);
        useAccounts({{QStringLiteral("admin"), hashPassword(kPassword), kOldStamp}});
        m_win->btnChangeUserName();
        m_win->form().lineEdit_Name_Old->setText(QStringLiteral("admin"));
        m_win->form().lineEdit_Name_New->setText(QStringLiteral("chief"));
        m_win->form().lineEdit_Name_Password->setText(password);
        const QList<Box> boxes = save(m_win->form().pushButton_Name_Save);
        QCOMPARE(boxes.size(), 1);
        // The title is a literal here. verifyBox would look it up in the same catalog and so could
        // not show that it is really translated.
        QCOMPARE(boxes[0].title, QStringLiteral("Notice"));
        QCOMPARE(boxes[0].text, message);
    }
};

// Supplies main() with an application object and runs the private slots. The moc file is included
// below because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestAccountPages)
#include "test_accountpages.moc"
