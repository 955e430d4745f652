// The login's retry delay, disabled accounts and forced password change in the real dialogs,
// and the administrators' pages in the real main window, over a real database file.
#include "accountfixture.h"
#include "modalboxes.h"

#include "base/i18n.h"
#include "shell/accountadminpage.h"
#include "shell/auditpage.h"
#include "shell/forcedpassword.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "shell/session.h"
#include "store/accounts.h"
#include "store/audit.h"
#include "store/mysqlite.h"
#include "ui_accountadmin.h"
#include "ui_auditlog.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>
#include <utility>

using namespace tavlin;
using tavlin::test::ModalAnswerer;
using tavlin::test::whenShown;

namespace {

// The password the database is created with for admin; init hands it to initDB, and the tests log
// in as admin with it.
const QString kInitial = QStringLiteral("Init-Pw-4711");
const QString kOperatorPw = QStringLiteral("Op-Pass-77");
const QString kNew = QStringLiteral("Neu#Pass-29");
// cleanup searches the log of each test for these texts. A new password used in a test is covered
// only once it is added here.
const QStringList kSecrets{kInitial, kOperatorPw, kNew};

QString stampNow() {
    return timeStamp(QDateTime::currentDateTime());
}

// Types into a fresh login dialog and presses the button; the boxes are answered.
struct Attempt {
    // Read from the dialog's result after the click has returned.
    bool accepted = false;
    // The message boxes shown during the click, each as icon name, colon and text, for example
    // "warning:" followed by the message.
    QStringList boxes;
};

// The click runs the whole login before it returns, modal boxes included, so the answerer has to
// exist before it. With a disabled button click() does nothing, so a try made during the retry
// wait has to call btnLogin() directly.
Attempt tryLogin(LoginWindow& dialog, const QString& name, const QString& password) {
    dialog.lineEdit_Username->setText(name);
    dialog.lineEdit_Password->setText(password);
    ModalAnswerer watcher;
    dialog.pushButton_Login->click();
    return {dialog.result() == QDialog::Accepted, watcher.shown()};
}

// The trail as "account:action" lines, in the order readAudit gives them. An entry without an
// account starts with the colon. If the trail can't be read the list is empty, so a comparison
// fails instead of dereferencing an empty optional.
QStringList auditActions() {
    QStringList actions;
    // value_or returns a vector of its own, which the loop keeps alive; dereferencing the
    // temporary optional here would leave the loop with a dangling range.
    for (const AuditEntry& e : readAudit({}).value_or(QVector<AuditEntry>())) {
        actions << e.account + QLatin1Char(':') + e.action;
    }
    return actions;
}

} // namespace

// Each test gets a new working directory, log file and database from init and gives them up in
// cleanup. The open database, the current session and the message catalog are global to the
// process, so init resets them before a test relies on them. Tests either log in through the real
// dialog or set the session directly when only the role matters. Modal dialogs block the call that
// opens them, so their answerers are always set up first.
class TestAccountAdmin : public QObject {
    Q_OBJECT

    std::unique_ptr<accounttest::AccountWork> m_work;

    // Adds an operator who can log in with kOperatorPw straight away, and returns the account's
    // id, or 0 if the account wasn't added or isn't found. Callers check for 0 before using the
    // id.
    qlonglong addOperator(const QString& name) {
        const AccountChange added = addAccount(name, hashPassword(kOperatorPw), Role::Operator, stampNow());
        if (added != AccountChange::Done) {
            return 0;
        }
        // addAccount reports only whether it succeeded, so the id is looked up by name.
        for (const Account& a : listAccounts().value_or(QVector<Account>())) {
            if (a.name == name) {
                // A password given by someone else has to be changed at the next login; setting
                // the same one as the owner's own lifts that, and no change dialog gets in the way
                // of the tests.
                setOwnPassword(a.id, hashPassword(kOperatorPw), stampNow()); // no forced change
                return a.id;
            }
        }
        return 0;
    }

private slots:
    void init() {
        // Without a catalog the messages stay in their source language, which is what the expected
        // box texts are written in.
        setCatalog(nullptr);
        m_work = std::make_unique<accounttest::AccountWork>();
        // A connection left open would still point at another file; it is closed before initDB
        // opens the one in the new directory.
        closeDB();
        QVERIFY(initDB([] { return std::optional<QString>(kInitial); }, m_work->db()));
        setCurrentSession({});
    }

    void cleanup() {
        closeDB();
        setCurrentSession({});
        // The log is copied while its directory still exists. The search for passwords comes last,
        // so a failure there leaves nothing unreleased.
        const QString log = m_work->logText();
        m_work.reset();
        accounttest::verifyNoSecret(log, kSecrets, "the log");
    }

    // No wait up to four failures, then 2 seconds, doubled with each further one: nine failures
    // give 2 * 2^4 = 32. Ten would give 64 and are capped at 60. The row with a hundred checks
    // that the doubling doesn't overflow on long runs.
    void retryDelay_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("seconds");
        QTest::newRow("four") << 4 << 0;
        QTest::newRow("five") << 5 << 2;
        QTest::newRow("six") << 6 << 4;
        QTest::newRow("seven") << 7 << 8;
        QTest::newRow("nine") << 9 << 32;
        QTest::newRow("ten: capped") << 10 << 60;
        QTest::newRow("a hundred") << 100 << 60;
    }
    void retryDelay() {
        QFETCH(int, failures);
        QFETCH(int, seconds);
        QCOMPARE(loginRetryDelaySeconds(failures), seconds);
    }

    // After five refusals in a row the button waits, counting down, and the dialog stays
    // responsive; then the right password gets in. Every try is in the trail, no password.
    void delayAfterFiveRefusals() {
        LoginWindow dialog;
        // admin is still on the initial password, so the successful login at the end would
        // otherwise open the change dialog.
        dialog.askForcedChange = false;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The countdown is appended to this text; it must be back unchanged when the wait is over.
        const QString text = dialog.pushButton_Login->text();
        for (int i = 1; i <= 4; ++i) {
            const Attempt a = tryLogin(dialog, QStringLiteral("admin"), QStringLiteral("wrong-%1").arg(i));
            QCOMPARE(a.boxes, QStringList{QStringLiteral("warning:用户名或者密码错误！")});
            QVERIFY(dialog.pushButton_Login->isEnabled());
        }
        // A different, unknown name, so the failures are counted over the dialog and not per
        // account.
        const Attempt fifth = tryLogin(dialog, QStringLiteral("nobody"), kInitial);
        QCOMPARE(fifth.boxes.size(), 1);
        QVERIFY(!dialog.pushButton_Login->isEnabled());
        QCOMPARE(dialog.retryWaitLeft(), 2);
        QVERIFY(dialog.pushButton_Login->text().endsWith(QStringLiteral("(2)")));
        // Enter while waiting checks nothing.
        dialog.lineEdit_Password->setText(kInitial);
        {
            ModalAnswerer watcher;
            // Called directly because a click on the disabled button would never reach the
            // handler. Neither a box nor a closed dialog means the password, though right, wasn't
            // looked at.
            dialog.btnLogin();
            QVERIFY(watcher.boxes().isEmpty());
            QVERIFY(dialog.isVisible());
        }
        // Runs the event loop while it waits, which lets the countdown proceed; 5 seconds leave
        // room above the 2 expected.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.pushButton_Login->isEnabled(), 5000);
        QCOMPARE(dialog.pushButton_Login->text(), text);
        QVERIFY(tryLogin(dialog, QStringLiteral("admin"), kInitial).accepted);
        QCOMPARE(currentSession().name, QStringLiteral("admin"));
        QVERIFY(currentSession().administrator());
        QStringList expected(4, QStringLiteral("admin:login-failed"));
        // The unknown name is entered with an empty account. The try during the wait leaves no
        // entry, so there are six in all: four for admin, one without account, one login.
        expected << QStringLiteral(":login-failed") << QStringLiteral("admin:login");
        QCOMPARE(auditActions(), expected);
        // Held here: a range over `*readAudit({})` would outlive the optional it points into.
        const std::optional<QVector<AuditEntry>> entries = readAudit({});
        QVERIFY(entries);
        for (const AuditEntry& e : *entries) {
            // The name typed for the unknown account is searched for like a password: it must not
            // reach the trail either.
            accounttest::verifyNoSecret(e.detail + e.account,
                                        kSecrets + QStringList{QStringLiteral("nobody")}, "the trail");
        }
    }

    // A disabled account is refused with the message of a wrong password.
    void disabledAccountRefused() {
        const qlonglong id = addOperator(QStringLiteral("li"));
        QVERIFY(id != 0);
        QCOMPARE(setAccountDisabled(id, true), AccountChange::Done);
        LoginWindow dialog;
        dialog.show();
        // The password is the right one, so only the disabling can be the cause of the refusal.
        const Attempt a = tryLogin(dialog, QStringLiteral("li"), kOperatorPw);
        QVERIFY(!a.accepted);
        QCOMPARE(a.boxes, QStringList{QStringLiteral("warning:用户名或者密码错误！")});
        QCOMPARE(setAccountDisabled(id, false), AccountChange::Done);
        // The same dialog accepts the same password once the account is enabled; a single refusal
        // is too few to start the retry wait.
        QVERIFY(tryLogin(dialog, QStringLiteral("li"), kOperatorPw).accepted);
        QCOMPARE(currentSession().role, Role::Operator);
    }

    // The first login with the initial password sets a new one before it is let in; closing
    // the change dialog leaves the login dialog open and the account on the initial password.
    void forcedChangeAtFirstLogin() {
        LoginWindow dialog;
        dialog.show();
        // Registered before the login, because the click doesn't return until the change dialog is
        // closed.
        whenShown<ForcedPasswordDialog>([](ForcedPasswordDialog* change) { change->reject(); });
        QVERIFY(!tryLogin(dialog, QStringLiteral("admin"), kInitial).accepted);
        QVERIFY(dialog.isVisible());
        QVERIFY(!currentSession().loggedIn());

        whenShown<ForcedPasswordDialog>([](ForcedPasswordDialog* change) {
            // The initial password again is refused, then differing repetitions, then it is set.
            change->lineEdit_Forced_New->setText(kInitial);
            change->lineEdit_Forced_Renew->setText(kInitial);
            change->pushButton_Forced_Save->click();
            change->lineEdit_Forced_New->setText(kNew);
            change->lineEdit_Forced_Renew->setText(kNew + QLatin1Char('x'));
            change->pushButton_Forced_Save->click();
            // The leading space is dropped before comparing: the repetition now matches, and the
            // login with plain kNew below shows what was stored.
            change->lineEdit_Forced_Renew->setText(QStringLiteral(" ") + kNew);
            change->pushButton_Forced_Save->click();
        });
        const Attempt a = tryLogin(dialog, QStringLiteral("admin"), kInitial);
        QVERIFY(a.accepted);
        QCOMPARE(a.boxes, (QStringList{QStringLiteral("warning:新密码不能与旧密码相同！"),
                                       QStringLiteral("warning:新密码两次输入不一致！")}));
        // The old password stops working at once, and the new one carries no further demand for a
        // change.
        QCOMPARE(checkLogin(QStringLiteral("admin"), kInitial).verdict, LoginVerdict::Refused);
        const LoginCheck now = checkLogin(QStringLiteral("admin"), kNew);
        QCOMPARE(now.verdict, LoginVerdict::Accepted);
        QVERIFY(!now.account.mustChange);
        QVERIFY(auditActions().contains(QStringLiteral("admin:password-changed")));
    }

    // The operator sees neither administrators' entry and the pages refuse her; the
    // administrator reaches both and manages an account there.
    void administratorPagesOnly() {
        const QString app = QStringLiteral(TAVLIN_APP_DIR);
        // config.ini is a copy, so a change to it stays in the test's directory.
        QVERIFY(QFile::copy(app + QStringLiteral("/config.ini"), m_work->path(QStringLiteral("config.ini"))));
        QVERIFY(QFile::link(app + QStringLiteral("/simsun.ttc"), m_work->path(QStringLiteral("simsun.ttc"))));
        closeDB();
        m_window win;
        win.timer()->stop();
        const qlonglong li = addOperator(QStringLiteral("li"));
        QVERIFY(li != 0);

        // Sets the session without a login, since only the role counts here.
        setCurrentSession({li, QStringLiteral("li"), Role::Operator});
        win.btnSetupMenu();
        QTRY_VERIFY(win.setup_menu() && win.setup_menu()->isVisible());
        // Her own name and password, and the recently deleted.
        QCOMPARE(win.setup_menu()->actions().size(), 3);
        win.setup_menu()->hide();
        // A known page to start from, so that a refused open() can be seen to leave the tab where
        // it was.
        win.form().tabWidget->setCurrentIndex(PageNew);
        {
            ModalAnswerer watcher;
            QVERIFY(!win.accountAdminPage().open());
            QVERIFY(!win.auditPage().open());
            QCOMPARE(watcher.shown(), (QStringList{QStringLiteral("warning:只有管理员可以管理账号！"),
                                                   QStringLiteral("warning:只有管理员可以查看操作记录！")}));
        }
        QCOMPARE(win.form().tabWidget->currentIndex(), int(PageNew));
        // No other path leads her there: the page switched underneath, the tab widget's own page
        // keys (its bar is hidden), the audit page's export, backup and restore.
        QTabWidget* tabs = win.form().tabWidget;
        for (const int page : {win.accountAdminPage().pageIndex(), win.auditPage().pageIndex()}) {
            tabs->setCurrentIndex(page);
            QCOMPARE(tabs->currentIndex(), int(PageNew));
        }
        // From another page the refusal leads back to that page, which shows that it returns to
        // where she was and not to a fixed page.
        tabs->setCurrentIndex(PageFind);
        tabs->setCurrentIndex(win.auditPage().pageIndex());
        QCOMPARE(tabs->currentIndex(), int(PageFind));
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        using Press = std::pair<Qt::Key, Qt::KeyboardModifiers>;
        const Press presses[] = {{Qt::Key_Tab, Qt::ControlModifier},
                                 {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
                                 {Qt::Key_PageDown, Qt::ControlModifier}};
        // The page is checked after each key, over more rounds than there are tabs, so stepping
        // through the whole widget would be noticed.
        for (int i = 0; i < tabs->count() + 1; ++i) {
            for (const Press& press : presses) {
                QTest::keyClick(tabs->currentWidget(), press.first, press.second);
                QCOMPARE(tabs->currentIndex(), int(PageFind));
            }
        }
        {
            bool dialogShown = false;
            whenShown<QFileDialog>(
                [&dialogShown](QFileDialog* dialog) {
                    dialogShown = true;
                    dialog->reject();
                },
                300);
            ModalAnswerer watcher;
            win.auditPage().exportCsv();
            win.btnBackup();
            win.btnRestore();
            // Longer than the 300 given to whenShown, so a file dialog has time to appear and the
            // handler, which refers to the local dialogShown, is done before the block ends.
            QTest::qWait(400);
            QVERIFY(!dialogShown);
            // These three refuse without a message, unlike open().
            QVERIFY(watcher.boxes().isEmpty());
        }
        // The refused visits must not have loaded any data into the hidden pages either.
        QVERIFY(win.accountAdminPage().form().tableWidget_Admin_Accounts->rowCount() == 0);
        QVERIFY(win.auditPage().shown().isEmpty());
        tabs->setCurrentIndex(PageNew);
        // Her own password page names her, read-only.
        win.btnChangeUserPwd();
        QCOMPARE(win.form().lineEdit_Password_Name->text(), QStringLiteral("li"));
        QVERIFY(win.form().lineEdit_Password_Name->isReadOnly());

        // Only needed for the id of admin; the session is again set directly, which passes by the
        // forced change.
        const LoginCheck admin = checkLogin(QStringLiteral("admin"), kInitial);
        setCurrentSession({admin.account.id, QStringLiteral("admin"), Role::Administrator});
        win.btnSetupMenu();
        QTRY_VERIFY(win.setup_menu() && win.setup_menu()->isVisible());
        QCOMPARE(win.setup_menu()->actions().size(), 8); // with Backup settings
        win.setup_menu()->hide();
        AccountAdminPage& page = win.accountAdminPage();
        QVERIFY(page.open());
        QCOMPARE(win.form().tabWidget->currentIndex(), page.pageIndex());
        QTableWidget* table = page.form().tableWidget_Admin_Accounts;
        QCOMPARE(table->rowCount(), 2);
        // Row 1 is li, after admin. The row is chosen anew before each action, so the test doesn't
        // depend on the selection outlasting the one before.
        table->setCurrentCell(1, 0);
        {
            ModalAnswerer watcher;
            page.disableChosen();
        }
        QCOMPARE(checkLogin(QStringLiteral("li"), kOperatorPw).verdict, LoginVerdict::Refused);
        table->setCurrentCell(1, 0);
        // Entered before enabling the account; the reset two steps later takes the new password
        // from this field.
        page.form().lineEdit_Admin_Password->setText(kNew);
        {
            ModalAnswerer watcher;
            page.enableChosen();
            table->setCurrentCell(1, 0);
            page.resetChosen();
            // Only the last box is compared, as enabling may show its own before it.
            QCOMPARE(watcher.shown().last(), QStringLiteral("information:修改密码成功！"));
        }
        const LoginCheck reset = checkLogin(QStringLiteral("li"), kNew);
        QCOMPARE(reset.verdict, LoginVerdict::Accepted);
        // A password set by an administrator has to be replaced by its owner at the next login.
        QVERIFY(reset.account.mustChange);

        QVERIFY(win.auditPage().open());
        QVERIFY(win.auditPage().form().label_Audit_Chain->isHidden()); // the chain holds
        QStringList actions;
        for (const AuditEntry& e : win.auditPage().shown()) {
            actions << e.action + QLatin1Char(' ') + e.detail;
        }
        // Exactly the three changes made on the page. Sessions set directly, checkLogin and the
        // store calls in addOperator write no entries, and the details give the account's id, not
        // its name.
        QCOMPARE(actions, (QStringList{QStringLiteral("account-disabled account id %1").arg(li),
                                       QStringLiteral("account-enabled account id %1").arg(li),
                                       QStringLiteral("password-reset account id %1").arg(li)}));
        const QString csv = m_work->path(QStringLiteral("audit.csv"));
        {
            ModalAnswerer watcher;
            QVERIFY(win.auditPage().exportTo(csv));
        }
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file starts with the UTF-8 byte order mark, directly followed by the header.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBFtime,account,"));
        // Four line ends: the header and the three entries.
        QCOMPARE(bytes.count("\r\n"), 4);
    }

    // A trail edited outside the program: the administrator is told at the start and on the
    // audit page; the log says where the chain breaks.
    void brokenTrailIsTold() {
        setAuditAccount(QStringLiteral("admin"));
        // These three entries get the ids 1, 2 and 3.
        QVERIFY(audit(Action::Login));
        QVERIFY(audit(Action::Backup));
        QVERIFY(audit(Action::Login));
        closeDB();
        {
            tavlin::test::SideConnection side(m_work->db());
            // The trigger refuses deletions, so it has to go first; its absence is reported
            // separately from the broken chain.
            QVERIFY(side.exec(QStringLiteral("drop trigger audit_no_delete")));
            // With entry 2 gone, entry 3 no longer follows from the one before it, so the break is
            // reported at 3 and not at 2.
            QVERIFY(side.exec(QStringLiteral("delete from audit where id = 2")));
        }
        const QString app = QStringLiteral(TAVLIN_APP_DIR);
        QVERIFY(QFile::copy(app + QStringLiteral("/config.ini"), m_work->path(QStringLiteral("config.ini"))));
        QVERIFY(QFile::link(app + QStringLiteral("/simsun.ttc"), m_work->path(QStringLiteral("simsun.ttc"))));
        // Name and password separated by a tab. Set before the window is made, so that it can log
        // in at its start without anyone typing.
        qputenv("TAVLIN_TEST_LOGIN", QString(QStringLiteral("admin\t") + kInitial).toUtf8());
        // Has to exist before the window, whose notice would otherwise stay open and block the
        // test.
        ModalAnswerer watcher;
        m_window win;
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.boxes().isEmpty(), 30000);
        QVERIFY(currentSession().administrator());
        const QString notice = watcher.boxes().first().text;
        QVERIFY2(notice.contains(QStringLiteral("第 3 条")), qPrintable(notice));
        QVERIFY(m_work->logText().contains(QLatin1String("Audit trail chain broken at entry 3")));
        QVERIFY(m_work->logText().contains(
            QLatin1String("Audit trail guard audit_no_delete was removed outside the program")));
        QVERIFY(win.auditPage().open());
        const QLabel* label = win.auditPage().form().label_Audit_Chain;
        QVERIFY(!label->isHidden());
        // The page repeats the notice of the start word for word.
        QCOMPARE(label->text(), notice);
    }
};

QTEST_MAIN(TestAccountAdmin)
#include "test_accountadmin.moc"
