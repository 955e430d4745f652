// The login dialog driven offscreen over a real database file, runLogin with its test hook,
// and the real program logging in through the hook.
#include "accountfixture.h"
#include "modalboxes.h"

#include "base/i18n.h"
#include "base/mocatalog.h"
#include "config/config.h"
#include "shell/appearance.h"
#include "shell/catalogtranslator.h"
#include "shell/forcedpassword.h"
#include "shell/login.h"
#include "shell/loginwindow.h"
#include "store/accounts.h"
#include "store/mysqlite.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <memory>
#include <optional>

// Makes the optional name a type QVariant can hold, so that testHook_data() can put the expected
// result of runLogin() in a column and testHook() can fetch it. The macro specialises a template
// of Qt at global scope, so it has to stay outside the namespaces.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace tavlin;
using tavlin::test::Box;
using tavlin::test::ModalAnswerer;
using tavlin::test::whenShown;

namespace {

// Handed to initDB() in init() as the initial password, and stored as a hash wherever a test sets
// up "admin" without the clear flag.
const QString kInitial = QStringLiteral("Init-Pw-4711");
// The password of accounts stored in clear text. The account "nurse" uses it too, stored as a hash
// there, so that it differs from the one "admin" has.
const QString kLegacy = QStringLiteral("Klar-Alt-55");
// Matches no account set up here, so a login with it has to be refused.
const QString kWrong = QStringLiteral("Falsch-Pw-13");
// Third value of an account row. A fixed time in the past shows at once when a login rewrites the
// column, which login() and programLogsInThroughTheHook() rule out.
const QString kOldStamp = QStringLiteral("2020/01/02 03:04:05");
// Written to config.ini as the installation's initial password. It differs from kInitial, so a
// result can be traced to the loaded settings and not to what init() passed in.
const QString kShipped = QStringLiteral("Shipped-2026");
const QString kNew = QStringLiteral("Neu#Pass-29");
// What cleanup() looks for in the log after a test. A new password constant has to be added here,
// or a leak of it goes unnoticed. The list copies the constants above, which are initialised in
// the order they are written, so it has to stay below them.
const QStringList kSecrets{kInitial, kLegacy, kWrong, kShipped, kNew};

// A row of `user` to set up: name, clear password, and whether it is stored as hash or clear.
QStringList account(const QString& name, const QString& password, bool clear = false) {
    // The order of the three values is the one the tests read back through userRows(): index 0 the
    // name, 1 the password, 2 the time stamp.
    return {name, clear ? password : hashPassword(password), kOldStamp};
}

// A file that cannot be opened gives the same empty array as an empty file, so callers check the
// content and not the opening.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QTest runs init() and cleanup() around each test and each of its data rows, so a row starts with
// its own working directory and an open store, and the accounts or settings of one row do not
// reach the next. A test usually replaces the accounts, types into a LoginWindow and clicks; then
// it compares the dialog's result, the message boxes and the stored rows. Whatever answers a modal
// window is set up before the click, because the click may not return until that window is closed.
class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<accounttest::AccountWork> m_work;

    // Writes to the database file of the current fixture, so it needs init() to have run. Tests
    // that never call it, such as testHook() and closingEndsTheLogin(), work with what initDB()
    // created.
    void useAccounts(const QList<QStringList>& rows) { accounttest::setUsers(m_work->db(), rows); }

private slots:
    void init() {
        // Drops a catalog that englishCatalog() leaves set when one of its checks fails and
        // returns early. The Chinese texts compared in the other tests are the untranslated ones.
        setCatalog(nullptr);
        m_work = std::make_unique<accounttest::AccountWork>();
        closeDB();
        // The callback supplies the initial password. testHook() relies on it: it logs in "admin"
        // with kInitial without setting up an account first.
        QVERIFY(initDB([] { return std::optional<QString>(kInitial); }, m_work->db()));
    }

    // Runs after failed tests as well. The store is closed before the fixture goes, and the log
    // text is copied out first because reset() destroys the object that gives access to it. The
    // search for passwords comes last, so it cannot keep the fixture from being released.
    void cleanup() {
        closeDB();
        const QString log = m_work->logText();
        m_work.reset();
        accounttest::verifyNoSecret(log, kSecrets, "the log");
    }

    void formAtFirstStart() {
        LoginWindow dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("Dialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("系统登录"));
        QCOMPARE(dialog.size(), QSize(360, 171));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QVERIFY(dialog.isModal());
        QVERIFY(dialog.username.isEmpty());
        QCOMPARE(dialog.lineEdit_Username->text(), QStringLiteral("admin"));
        QCOMPARE(dialog.lineEdit_Username->echoMode(), QLineEdit::Normal);
        QVERIFY(dialog.lineEdit_Password->text().isEmpty());
        QCOMPARE(dialog.lineEdit_Password->echoMode(), QLineEdit::Password);
        QVERIFY(dialog.pushButton_Login->isDefault());
        QVERIFY(!dialog.styleSheet().isEmpty());

        dialog.show();
        // The focus widget is defined for the active window only, so the focus checks below have
        // to wait for activation.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The user name is already filled in, so typing can start with the password.
        QCOMPARE(QApplication::focusWidget(), dialog.lineEdit_Password);
        // Tab goes password field, login button, user name field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.pushButton_Login);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.lineEdit_Username);
    }

    // The dialog and everything on it are drawn in the form font at 14 points, like the main
    // window, not in the platform's default font.
    void formFont() {
        // The link has to be in the working directory before registerFormFont() runs.
        // TAVLIN_APP_DIR is a string literal set by the build and joined to the file name at
        // compile time.
        QVERIFY(QFile::link(QStringLiteral(TAVLIN_APP_DIR "/simsun.ttc"),
                            m_work->path(QStringLiteral("simsun.ttc"))));
        const std::optional<QString> family = registerFormFont();
        QVERIFY(family);
        // The Simplified Chinese face of the collection, whose Latin letters tell l from 1.
        QCOMPARE(*family, QStringLiteral("Noto Serif CJK SC"));
        // As at start-up: over a window with the theme and the form font.
        QWidget window;
        applyWindowLook(window);
        window.setFont(QFont(*family, 14));
        window.show();
        LoginWindow dialog(&window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.font().family(), *family);
        QCOMPARE(dialog.font().pointSize(), 14);
        const QList<QWidget*> parts{dialog.label_2, dialog.label_3, dialog.lineEdit_Username,
                                    dialog.lineEdit_Password, dialog.pushButton_Login};
        for (QWidget* part : parts) {
            // QFont repeats what was asked for, while QFontInfo tells what the platform really
            // matched. A family that was not registered would still pass the two comparisons above
            // and fail here.
            const QFontInfo drawn(part->font());
            QVERIFY2(drawn.family() == *family && drawn.pointSize() == 14,
                     qPrintable(part->objectName() + QStringLiteral(": ") + drawn.family() +
                                QStringLiteral(" ") + QString::number(drawn.pointSize())));
        }
    }

    // The column "username" is what the dialog reports after the login. It is empty for refusals,
    // but also for an accepted account whose name is empty, so "accepted" needs a column of its
    // own.
    void login_data() {
        QTest::addColumn<QList<QStringList>>("accounts");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("pressEnter");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("username");

        const QList<QStringList> admin{account("admin", kInitial)};
        QTest::newRow("initial password") << admin << "admin" << kInitial << false << true << "admin";
        QTest::newRow("enter in the password field")
            << admin << "admin" << kInitial << true << true << "admin";
        // Tab, blank and the ideographic space U+3000 all count as white space for
        // QString::trimmed(), which login() uses to work out the password it expects in the store.
        QTest::newRow("blanks around name and password")
            << admin << " \tadmin\u3000" << QString("  " + kInitial + "\u3000") << false << true << "admin";
        QTest::newRow("wrong password") << admin << "admin" << kWrong << false << false << "";
        // Sent with Enter, so this row also shows that the key leads to the same refusal as the
        // button.
        QTest::newRow("empty password") << admin << "admin"
                                        << "" << true << false << "";
        QTest::newRow("unknown account") << admin << "root" << kInitial << false << false << "";
        QTest::newRow("name is case-sensitive") << admin << "Admin" << kInitial << false << false << "";
        const QList<QStringList> legacy{account("admin", kLegacy, true)};
        QTest::newRow("clear password of an earlier installation")
            << legacy << "admin" << kLegacy << false << true << "admin";
        QTest::newRow("wrong password against a clear one")
            << legacy << "admin" << kWrong << false << false << "";
        // An empty name is still looked up like another one: the login succeeds and reports the
        // empty name.
        const QList<QStringList> renamedEmpty{account("", kInitial)};
        QTest::newRow("account renamed to the empty name")
            << renamedEmpty << "" << kInitial << false << true << "";
    }

    // Takes the stored rows before and after one try and compares them. An accepted try may change
    // the password column alone, a refused one nothing.
    void login() {
        QFETCH(QList<QStringList>, accounts);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, pressEnter);
        QFETCH(bool, accepted);
        QFETCH(QString, username);
        useAccounts(accounts);
        const QList<QVariantList> before = accounttest::userRows(m_work->db());

        LoginWindow dialog;
        dialog.show();
        // The key press of the Enter rows is meant for the active window, so the test waits until
        // the dialog has become that.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.lineEdit_Username->setText(name);
        dialog.lineEdit_Password->setText(password);
        // Has to exist before the key or the click, since a refusal opens a message box from
        // inside that call.
        ModalAnswerer watcher;
        if (pressEnter) {
            QTest::keyClick(dialog.lineEdit_Password, Qt::Key_Return);
        } else {
            QTest::mouseClick(dialog.pushButton_Login, Qt::LeftButton);
        }

        const QList<QVariantList> after = accounttest::userRows(m_work->db());
        // Also guards the accesses to after[0] below.
        QCOMPARE(after.size(), before.size());
        if (accepted) {
            QVERIFY(watcher.boxes().isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.username, username);
            // A clear password is replaced by its hash on this first login; nothing else changes.
            QCOMPARE(after[0][0], before[0][0]);
            QCOMPARE(after[0][2], before[0][2]);
            QVERIFY(isPasswordHash(after[0][1].toString()));
            // The hash has to match the password without the blanks around it. In the row with
            // blanks the typed text has two in front and an ideographic space behind, and the
            // stored hash is that of the bare kInitial.
            QVERIFY(verifyPassword(after[0][1].toString(), password.trimmed()));
        } else {
            QTRY_COMPARE(watcher.boxes().size(), 1);
            const Box box = watcher.boxes().first();
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.title, QStringLiteral("提示"));
            QCOMPARE(box.text, QStringLiteral("用户名或者密码错误！"));
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            // After a refusal the dialog stays open with both fields as typed, so the user can
            // correct a slip instead of starting again.
            QVERIFY(dialog.isVisible());
            QVERIFY(dialog.username.isEmpty());
            QCOMPARE(dialog.lineEdit_Username->text(), name);
            QCOMPARE(dialog.lineEdit_Password->text(), password);
            // A clear password stays clear after a wrong try; it is the successful login that
            // turns it into a hash.
            QCOMPARE(after, before);
            // No limit: the next try with the right password gets in.
            if (name == QLatin1String("admin")) {
                // The stored value tells which password is right: a hash stands for kInitial,
                // clear text for kLegacy. The rows that typed "root" or "Admin" skip this step,
                // because their name field would still hold a name without an account.
                dialog.lineEdit_Password->setText(isPasswordHash(accounts[0][1]) ? kInitial : kLegacy);
                dialog.pushButton_Login->click();
                QCOMPARE(dialog.result(), int(QDialog::Accepted));
            }
        }
    }

    // A password nobody chose (the empty clear one an earlier installation left, or the
    // installation's initial one still held by an account kept through an upgrade) is changed
    // before the login is let in, although the stored state asked for no change.
    void unchosenPasswordIsChangedFirst_data() {
        QTest::addColumn<QString>("stored"); // clear, as the earlier installation kept it
        // An empty string that is not null, unlike QString(). The account without any stored
        // password has a test of its own further down.
        QTest::newRow("empty password") << QString(QLatin1String(""));
        QTest::newRow("the installation's initial password") << kShipped;
    }
    // Loads a configuration that names kShipped as the initial password, stores the account in
    // clear text and logs in with exactly that password. The login is right, yet the change dialog
    // has to come first, and afterwards the new password alone opens the account.
    void unchosenPasswordIsChangedFirst() {
        QFETCH(QString, stored);
        QFile config(m_work->path(QStringLiteral("config.ini")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("[System]\nCOM =\ninfo = login test\n[Account]\nInitialPassword = %1\n")
                         .arg(kShipped)
                         .toUtf8());
        // Closing writes out the buffered text. Loading the file before that could read it without
        // its content.
        config.close();
        QVERIFY(loadConfigFile(config.fileName()).ok);
        useAccounts({account("admin", stored, true)});

        LoginWindow dialog;
        dialog.show();
        int asked = 0;
        // Registered before the click, because the change dialog opens while the click is still
        // being handled. The counter shows that it came up, and came up once.
        whenShown<ForcedPasswordDialog>([&asked](ForcedPasswordDialog* change) {
            ++asked;
            change->lineEdit_Forced_New->setText(kNew);
            change->lineEdit_Forced_Renew->setText(kNew);
            change->pushButton_Forced_Save->click();
        });
        dialog.lineEdit_Username->setText(QStringLiteral("admin"));
        dialog.lineEdit_Password->setText(stored);
        dialog.pushButton_Login->click();
        // Done before the first comparison, since a failing one returns at once and would leave
        // kShipped in force for the tests that follow.
        loadConfigFile(m_work->path(QStringLiteral("none.ini"))); // drops the settings again
        QCOMPARE(asked, 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The old password is tried first. Its refusal counts as one failed login, which does not
        // hold back the right password in the next line.
        QCOMPARE(checkLogin(QStringLiteral("admin"), stored).verdict, LoginVerdict::Refused);
        QCOMPARE(checkLogin(QStringLiteral("admin"), kNew).verdict, LoginVerdict::Accepted);
    }

    // The refusals of an account are kept in the store: a new start of the program (a new
    // dialog) waits out the delay of the last refusal before it checks even the right password.
    void refusalsOutliveARestart() {
        useAccounts({account("admin", kInitial)});
        // Taken before the tries, as the base for the times an hour back that the second half
        // passes in.
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 10; ++i) {
            // The third argument is the time at which the try is taken to happen. Real time is
            // used here, so the delay is still running when the dialog below tries.
            QCOMPARE(checkLogin(QStringLiteral("admin"), kWrong, QDateTime::currentDateTime()).verdict,
                     LoginVerdict::Refused);
        }
        {
            LoginWindow dialog;
            dialog.show();
            dialog.lineEdit_Password->setText(kInitial);
            ModalAnswerer watcher;
            dialog.pushButton_Login->click();
            // During the delay there is no message box and no verdict on the password. The dialog
            // shows a remaining wait and a disabled button instead.
            QVERIFY(watcher.boxes().isEmpty());
            QVERIFY(dialog.username.isEmpty());
            QVERIFY(dialog.retryWaitLeft() > 0);
            QVERIFY(!dialog.pushButton_Login->isEnabled());
        }
        // An hour after the last refusal the right password gets in, and the count starts again.
        for (int i = 0; i < 10; ++i) {
            // Passing an earlier time makes the hour go by without waiting. The verdicts are not
            // compared here; what counts is the login that follows.
            checkLogin(QStringLiteral("admin"), kWrong, now.addSecs(-3600));
        }
        LoginWindow dialog;
        dialog.show();
        dialog.lineEdit_Password->setText(kInitial);
        dialog.pushButton_Login->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The successful login has set the count of refusals back to zero.
        QCOMPARE(loginFailures(QStringLiteral("admin"))->count, 0);
    }

    // An account without any stored password (NULL) is refused alone and named in the log by
    // its id; the others still log in.
    void accountWithoutPasswordLocksOutOnlyItself() {
        useAccounts({account("admin", kInitial), account("nurse", kLegacy)});
        {
            // A second connection to the same database file, because account() can store a hash or
            // clear text but no NULL. The inner block closes it before the dialog looks the
            // account up.
            tavlin::test::SideConnection side(m_work->db());
            QVERIFY(side.exec(QStringLiteral("update user set password = NULL where name = 'admin'")));
        }
        LoginWindow dialog;
        dialog.show();
        // An empty entry must not match the absent password, and the former password must not work
        // any more.
        for (const QString& typed : {QString(), kInitial}) {
            dialog.lineEdit_Username->setText(QStringLiteral("admin"));
            dialog.lineEdit_Password->setText(typed);
            // A new one for each try, so that shown() holds the box of this try alone.
            ModalAnswerer watcher;
            dialog.pushButton_Login->click();
            QCOMPARE(watcher.shown(), QStringList{QStringLiteral("warning:用户名或者密码错误！")});
        }
        QVERIFY(m_work->logText().contains(QLatin1String("Login refused: account id ")));
        // The same dialog goes on to log in the other account, so the two refusals of "admin" do
        // not hold up "nurse".
        dialog.lineEdit_Username->setText(QStringLiteral("nurse"));
        dialog.lineEdit_Password->setText(kLegacy);
        dialog.pushButton_Login->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.username, QStringLiteral("nurse"));
    }

    // Without any account no password can be right: the refusal says where the first one is set.
    void noAccountSaysWhereToSetOne_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("initial password typed") << kInitial;
        QTest::newRow("empty password") << QString();
    }

    void noAccountSaysWhereToSetOne() {
        QFETCH(QString, password);
        useAccounts({});
        // The optional separates two answers: false means that the lookup ran and found no
        // account, an empty optional would mean that there was no answer.
        QCOMPARE(anyAccountExists(), std::optional<bool>(false));
        LoginWindow dialog;
        dialog.show();
        dialog.lineEdit_Username->setText(QStringLiteral("admin"));
        dialog.lineEdit_Password->setText(password);
        ModalAnswerer watcher;
        dialog.pushButton_Login->click();
        QTRY_COMPARE(watcher.boxes().size(), 1);
        const Box box = watcher.boxes().first();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY2(box.text.contains(QLatin1String("InitialPassword")) &&
                     box.text.contains(QLatin1String("[Account]")),
                 qPrintable(box.text));
        // The message has to name the full path of the file in the current directory, written with
        // the platform's separators, so that the user can find it.
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(QDir::current().absoluteFilePath("config.ini"))),
                 qPrintable(box.text));
        // The usual refusal would send the user looking for a typing error, although no entry
        // could be right.
        QVERIFY(!box.text.contains(QStringLiteral("用户名或者密码错误")));
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.username.isEmpty());
    }

    // A lookup that fails is neither a login nor a refusal: no box blames the password, the dialog
    // stays open, and the log gets an ERROR entry.
    void lookupThatCannotRun() {
        LoginWindow dialog;
        dialog.show();
        dialog.lineEdit_Password->setText(kInitial);
        // Closed after the dialog is up and before the click, so that it is the lookup which
        // fails. The second closeDB() in cleanup() then finds the store closed already.
        closeDB();
        ModalAnswerer watcher;
        dialog.pushButton_Login->click();
        QVERIFY(watcher.boxes().isEmpty());
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.username.isEmpty());
        QVERIFY(m_work->logText().contains(QLatin1String(" - ERROR: ")));
    }

    void closingEndsTheLogin_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("close button") << false;
    }

    void closingEndsTheLogin() {
        QFETCH(bool, escape);
        // Registered first, because runLogin() does not return before the dialog is closed.
        whenShown<LoginWindow>([escape](LoginWindow* dialog) {
            // The right password is in the field, so an empty result shows that closing the dialog
            // does not log in with what was typed.
            dialog->lineEdit_Password->setText(kInitial);
            if (escape) {
                QTest::keyClick(dialog->lineEdit_Password, Qt::Key_Escape);
            } else {
                dialog->close();
            }
        });
        QCOMPARE(runLogin(nullptr), std::nullopt);
    }

    // The value is a name and a password with a tab between them. "refusals" is the number of
    // message boxes expected: a wrong password costs one, while a value without a tab leads to no
    // try and so to none.
    void testHook_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<QString>>("result");
        QTest::addColumn<int>("refusals");
        QTest::newRow("right pair") << QString("admin\t" + kInitial).toUtf8()
                                    << std::optional<QString>("admin") << 0;
        QTest::newRow("blanks around the pair")
            << QString(" admin \t " + kInitial + " ").toUtf8() << std::optional<QString>("admin") << 0;
        QTest::newRow("wrong password")
            << QString("admin\t" + kWrong).toUtf8() << std::optional<QString>() << 1;
        QTest::newRow("name alone gets no bypass") << QByteArray("admin") << std::optional<QString>() << 0;
    }

    // The hook types into the real dialog; what it cannot log in stays with the user, who
    // closes the dialog here.
    void testHook() {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<QString>, result);
        QFETCH(int, refusals);
        // Has to be set before runLogin(). The variable holds a clear password, and the test
        // checks afterwards that it has been removed from the environment.
        qputenv("TAVLIN_TEST_LOGIN", value);
        ModalAnswerer watcher;
        int shown = 0;
        QTimer closer;
        // runLogin() blocks, so the closing is done by a timer that fires inside the dialog's own
        // event loop. In the rows that log in, the dialog closes by itself.
        connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<LoginWindow*>(widget);
                if (dialog == nullptr || !dialog->isVisible()) {
                    continue;
                }
                // Leave the hook its one try before closing.
                if (++shown > 10 && QApplication::activeModalWidget() == dialog) {
                    dialog->reject();
                }
            }
        });
        closer.start(10);
        QCOMPARE(runLogin(nullptr), result);
        QVERIFY(!qEnvironmentVariableIsSet("TAVLIN_TEST_LOGIN"));
        QCOMPARE(watcher.boxes().size(), refusals);
    }

    // The texts of the dialog come from the catalog, except the pre-filled account name.
    void englishCatalog() {
        const QString moPath = QStringLiteral(TAVLIN_APP_DIR "/en_US/LC_MESSAGES/tavlin.mo");
        QString error;
        std::optional<MoFile> english = MoFile::parse(fileBytes(moPath), &error);
        QVERIFY2(english, qPrintable(error));
        std::vector<MoFile> files;
        files.push_back(std::move(*english));
        setCatalog(std::make_shared<CatalogChain>(std::move(files)));
        CatalogTranslator translator; // leaves the application when it goes
        QCoreApplication::installTranslator(&translator);

        // Built after the catalog and the translator are installed, since its texts are read right
        // after construction.
        LoginWindow dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Log in"));
        QCOMPARE(dialog.label_2->text(), QStringLiteral("User name:"));
        QCOMPARE(dialog.label_3->text(), QStringLiteral("Password:"));
        QCOMPARE(dialog.pushButton_Login->text(), QStringLiteral("Log in"));
        QCOMPARE(dialog.lineEdit_Username->text(), QStringLiteral("admin"));
        dialog.show();
        dialog.lineEdit_Password->setText(kWrong);
        ModalAnswerer watcher;
        dialog.pushButton_Login->click();
        QTRY_COMPARE(watcher.boxes().size(), 1);
        QCOMPARE(watcher.boxes().first().title, QStringLiteral("Notice"));
        QCOMPARE(watcher.boxes().first().text, QStringLiteral("Wrong user name or password!"));
        setCatalog(nullptr);
    }

    // The real program in a fresh working directory: the hook logs in through the store (seen
    // in the database: the clear password of an earlier installation becomes a hash), and no
    // password reaches standard output, standard error or the log.
    void programLogsInThroughTheHook() {
        const QString app = QStringLiteral(TAVLIN_APP_DIR);
        for (const QString& file : {QStringLiteral("config.ini"), QStringLiteral("main.ico")}) {
            // QFile::copy() does not overwrite, so this also fails if the directory already holds
            // such a file.
            QVERIFY(QFile::copy(app + '/' + file, m_work->path(file)));
        }
        QVERIFY(QFile::link(app + QStringLiteral("/simsun.ttc"), m_work->path(QStringLiteral("simsun.ttc"))));
        useAccounts({account("admin", kLegacy, true)});
        // This process lets go of the database before the program opens the same file.
        closeDB();

        QProcess program;
        program.setWorkingDirectory(m_work->path(QString()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The program gets the login through its environment, not its arguments. The value is set
        // for the child process alone.
        env.insert(QStringLiteral("TAVLIN_TEST_LOGIN"), QStringLiteral("admin\t") + kLegacy);
        program.setProcessEnvironment(env);
        program.start(app + QStringLiteral("/tavlin"), QStringList());
        QVERIFY(program.waitForStarted());
        // The stored hash is the sign from outside that the login went through. value() gives an
        // empty default while a row or column cannot be read, so polling early does not run past
        // the end of the list. The limit of 60 seconds leaves room for a slow start.
        QTRY_VERIFY_WITH_TIMEOUT(
            isPasswordHash(accounttest::userRows(m_work->db()).value(0).value(1).toString()), 60000);
        // Asks the program to end and kills it if it is still running after 10 seconds. The output
        // is read after it has ended, so that nothing written late is overlooked.
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
        const QList<QVariantList> rows = accounttest::userRows(m_work->db());
        QCOMPARE(rows.size(), 1);
        QVERIFY(verifyPassword(rows[0][1].toString(), kLegacy));
        // The stamp is unchanged: replacing clear text by its hash does not count as a change of
        // password.
        QCOMPARE(rows[0][2].toString(), kOldStamp);

        QString logs;
        for (const QFileInfo& file : QDir(m_work->path(QStringLiteral("log"))).entryInfoList(QDir::Files)) {
            logs += QString::fromUtf8(fileBytes(file.filePath()));
        }
        accounttest::verifyNoSecret(QString::fromUtf8(program.readAllStandardOutput()), kSecrets,
                                    "standard output");
        accounttest::verifyNoSecret(QString::fromUtf8(program.readAllStandardError()), kSecrets,
                                    "standard error");
        accounttest::verifyNoSecret(logs, kSecrets, "the program's log");
    }
};

// Generates main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestLogin)
#include "test_login.moc"
