// The confirmation dialog, the failure hook (events, std::terminate, fatal signals), and the
// small rules of the shell: age check, description image size, header menu position.

#include "base/failure.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/mocatalog.h"
#include "base/text.h"
#include "logcapture.h"
#include "shell/catalogtranslator.h"
#include "shell/globalhook.h"
#include "shell/inputcheck.h"
#include "shell/mainwindow.h"
#include "shell/tipwindow.h"
#include "workingdir.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <stdexcept>

using namespace tavlin;
using namespace tavlin::test;

// Raised by a slot: an external symbol, so the call trace names it.
void throwFromSlot() {
    // Called as a slot of QPushButton::clicked, so the exception leaves through Qt's event
    // delivery and no caller in this test catches it.
    throw TracedError(QStringLiteral("slot failed on purpose"));
}

// Child mode of this program: install the hook with a log file and fail in the way asked.
// External, so the call trace can name it.
int runCrashChild(const QByteArray& kind, const QString& logPath) {
    // The log is opened before the hook is installed with the same path, and both come before the
    // failure, so the parent finds the trace in that file.
    log::open(logPath);
    installGlobalHook(logPath);
    if (kind == "segv") {
        // raise() delivers the signal to this thread. If a handler returned normally, the function
        // would fall through to return 0 and the parent would see NormalExit instead of the
        // CrashExit it expects.
        std::raise(SIGSEGV);
    } else if (kind == "terminate") {
        // Neither this function nor main has a try block around the call, so the throw ends in
        // std::terminate. The name runCrashChild has to appear in the trace, hence the throw
        // stands here and not in a helper.
        throw std::logic_error("nobody caught this");
    }
    return 0;
}

// Qt Test runs the private slots in order and calls a slot once per row of its _data partner. The
// catalog and the failure hook are process-wide state set in initTestCase, so a test that swaps
// the catalog has to put the program's own back before the next one runs.
class TestShellParts : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. The translator makes form texts go through the catalog,
    // and the hook is what later turns a throw inside an event into a log entry; without it the
    // two failure tests would wait for entries in vain.
    void initTestCase() {
        QVERIFY(useProgramCatalogs());
        installCatalogTranslator(*qApp);
        setFailureHook(&globalhook);
    }

    // Qt's own dialogs and standard buttons speak the language of the catalogs: the buttons'
    // texts come from the catalog, the rest of a Qt dialog from Qt's translations.
    void qtDialogsSpeakTheCatalogsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("buttons"); // Yes, No, OK, Cancel
        QTest::newRow("English") << "en_US" << QStringList{"Yes", "No", "OK", "Cancel"};
        QTest::newRow("Chinese") << "zh_CN" << QStringList{"是", "否", "确定", "取消"};
    }
    // Loads one language alone, reads the texts while it is active, restores the process-wide
    // state and only then compares. A failing QCOMPARE returns from the function at once, so
    // comparing the texts earlier would leave the wrong language to the tests that follow.
    void qtDialogsSpeakTheCatalogsLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, buttons);
        // A program directory holding only this language's catalog.
        QTemporaryDir programDir;
        // A symbolic link to the language's folder is enough, because loadCatalogs takes the
        // directory to search as an argument. With one language present, the result cannot come
        // from the other.
        QVERIFY(QFile::link(QStringLiteral(TAVLIN_APP_DIR "/") + language, programDir.filePath(language)));
        const CatalogLoad load = loadCatalogs(programDir.path(), QStringLiteral("tavlin"));
        QVERIFY2(load.catalog, qPrintable(load.error));
        QCOMPARE(shownLanguage(load.files), language);
        setCatalog(load.catalog);
        QTranslator* qt = installTranslations(*qApp, language);
        // Qt's source texts are English already, so en_US needs no translator and gets null; for
        // zh_CN a translator must come back.
        QCOMPARE(qt != nullptr, language != QLatin1String("en_US"));

        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        const QStringList shown{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                                box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text()};
        const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
        // Asks for a form text through the translator installed in initTestCase. The Chinese text
        // is itself the key, so in zh_CN it comes back unchanged, while en_US gives "Exit".
        const QString formText = QCoreApplication::translate("MainDialog", "退出系统");
        // The translator is taken out of the application before it is deleted, and both happen
        // after the texts were copied into shown, lookIn and formText.
        if (qt != nullptr) {
            QCoreApplication::removeTranslator(qt);
            delete qt;
        }
        QVERIFY(useProgramCatalogs());
        QCOMPARE(shown, buttons);
        QCOMPARE(lookIn == QLatin1String("Look in:"), language == QLatin1String("en_US"));
        QCOMPARE(formText,
                 language == QLatin1String("en_US") ? QStringLiteral("Exit") : QStringLiteral("退出系统"));
    }

    // The enum values are cast because the column holds int and Qt Test checks the type of each
    // streamed value when the row is built. Accepted is 1 and Rejected 0, so here the dialog
    // result and the flag agree in each row.
    void tipWindowResult_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("flag");
        QTest::newRow("OK") << "ok" << int(QDialog::Accepted) << 1;
        QTest::newRow("Cancel") << "cancel" << int(QDialog::Rejected) << 0;
        QTest::newRow("close button") << "close" << int(QDialog::Rejected) << 0;
        QTest::newRow("Escape") << "escape" << int(QDialog::Rejected) << 0;
    }

    // Checks that each way of leaving the dialog gives both the right exec() result and the right
    // flag. The flag must start at 0, so that closing by the title bar or Escape, which press
    // neither button, reads as a refusal.
    void tipWindowResult() {
        QFETCH(QString, action);
        QFETCH(int, result);
        QFETCH(int, flag);
        TipWindow tip;
        tip.InitBase(0, _("软件已经运行"));
        QCOMPARE(tip.flag, 0);
        // exec() blocks in its own event loop, so the action is queued first and runs once that
        // loop turns. Capturing locals by reference works because exec() returns before they go
        // out of scope.
        QTimer::singleShot(0, &tip, [&] {
            if (action == QLatin1String("ok")) {
                QTest::mouseClick(tip.pushButton_OK, Qt::LeftButton);
            } else if (action == QLatin1String("cancel")) {
                QTest::mouseClick(tip.pushButton_Cancel, Qt::LeftButton);
            } else if (action == QLatin1String("close")) {
                tip.close();
            } else {
                QTest::keyClick(&tip, Qt::Key_Escape);
            }
        });
        QCOMPARE(tip.exec(), result);
        QCOMPARE(tip.flag, flag);
    }

    void tipWindowTextsFromCatalog() {
        TipWindow tip;
        tip.InitBase(0, _("软件已经运行"));
        QCOMPARE(tip.windowTitle(), QStringLiteral("Notice"));
        QCOMPARE(tip.pushButton_OK->text(), QStringLiteral("OK"));
        QCOMPARE(tip.pushButton_Cancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(tip.label_tips->text(), QStringLiteral("The program is already running."));
        QVERIFY(tip.isModal());
        QCOMPARE(tip.size(), QSize(391, 171));
        QVERIFY(!tip.styleSheet().isEmpty());
    }

    // Gives the label 200 characters without a blank, so there is no place to wrap. The label
    // keeps the full text and its fixed rectangle; what does not fit is cut off on screen.
    void tipWindowLongTextIsCutNotWrapped() {
        TipWindow tip;
        const QString text = QString(200, QLatin1Char('x'));
        tip.InitBase(0, text);
        tip.show();
        QCOMPARE(tip.label_tips->text(), text);
        QCOMPARE(tip.label_tips->geometry(), QRect(20, 30, 361, 61));
        // One line: the label asks for the height of one line only.
        QVERIFY(tip.label_tips->sizeHint().height() < 2 * tip.label_tips->fontMetrics().lineSpacing());
        // The width the text asks for must exceed the label's 361 pixels, otherwise the text would
        // fit and the test would show nothing about cutting.
        QVERIFY(tip.label_tips->sizeHint().width() > tip.label_tips->width());
    }

    // The texts callers give the dialog fit its label in English at the form font.
    void tipTextsFit_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("second instance") << _("软件已经运行");
        QTest::newRow("duplicate name") << _("当前名字存在重名, 是否保存？");
        QTest::newRow("delete patient") << fmt(_("您确定要删除患者 {0}（ID号 {1}）的信息吗？"),
                                               QStringLiteral("Maximiliane-Theresia O'Brien-Sigmaringen"),
                                               QStringLiteral("240131091502"));
        QTest::newRow("delete report")
            << fmt(_("确定要删除患者 {1} 于 {2} 的报告 {0} 吗？"), QStringLiteral("20240131091502"),
                   QStringLiteral("Maximiliane-Theresia O'Brien-Sigmaringen"), QStringLiteral("2024/01/31"));
    }

    // Measures the text as word-wrapped inside the label's own area. The measured rectangle can
    // come out larger than the area: higher when there are too many lines, wider when one word is
    // longer than a line, so both directions are compared.
    void tipTextsFit() {
        QFETCH(QString, text);
        WorkingDir dir(kProgramFiles);
        QVERIFY(dir.ready());
        TipWindow tip;
        tip.InitBase(0, text);
        // A name may need a second line: the label and the dialog grow, the buttons stay below.
        const QRect needed = tip.label_tips->fontMetrics().boundingRect(tip.label_tips->contentsRect(),
                                                                        Qt::TextWordWrap, text);
        QVERIFY2(needed.width() <= tip.label_tips->contentsRect().width() &&
                     needed.height() <= tip.label_tips->contentsRect().height(),
                 qPrintable(QStringLiteral("\"%1\" needs %2 x %3 px")
                                .arg(text)
                                .arg(needed.width())
                                .arg(needed.height())));
        // QRect::bottom() is top + height - 1. A label at y 30 with height 61 ends at 90, so a
        // button starting at 91 passes and one starting at 90 overlaps and fails.
        QVERIFY(tip.pushButton_OK->geometry().top() > tip.label_tips->geometry().bottom());
        QVERIFY(tip.rect().contains(tip.pushButton_Cancel->geometry()));
    }

    // A failure escaping a slot is caught at the top, logged once with its trace, and the event
    // loop and the window go on.
    void failureInSlotIsLoggedOnce() {
        LogCapture entries;
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("fail"), &window);
        QObject::connect(button, &QPushButton::clicked, &throwFromSlot);
        window.show();
        // The click needs a window that is really shown, so the test waits for the platform to
        // expose it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(button, Qt::LeftButton);
        // QTRY_COMPARE keeps running events and repeats the comparison, for five seconds by
        // default, so the entry need not be there the moment the click returns.
        QTRY_COMPARE(entries.entries().size(), 1);
        const QString entry = entries.entries().first();
        QVERIFY2(entry.contains(QLatin1String(" - ERROR: ")), qPrintable(entry));
        QVERIFY2(entry.contains(QLatin1String("tavlin::TracedError: slot failed on purpose")),
                 qPrintable(entry));
        QVERIFY2(entry.contains(QLatin1String("throwFromSlot")), qPrintable(entry));

        // The loop goes on: a timer still fires and the window still takes clicks.
        bool fired = false;
        QTimer::singleShot(0, this, [&] { fired = true; });
        QTRY_VERIFY(fired);
        QVERIFY(window.isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        // One entry per click gives two in all. A second report of the first failure would raise
        // the count to three and fail here.
        QTRY_COMPARE(entries.entries().size(), 2);
    }

    // An int is no std::exception and has no what(), so the entry can give just the type's name
    // and a fixed text.
    void failureOfUnknownKindInEvent() {
        LogCapture entries;
        QTimer::singleShot(0, this, [] { throw 42; });
        QTRY_COMPARE(entries.entries().size(), 1);
        QVERIFY2(entries.entries().first().contains(QLatin1String("int: unknown failure")),
                 qPrintable(entries.entries().first()));
    }

    // std::terminate and fatal signals: the trace reaches standard error and the log file,
    // then the process ends by the signal.
    void fatalFailureOfProcess_data() {
        // The notInLog column keeps the two paths apart. std::terminate normally ends in abort(),
        // which raises SIGABRT, and that must not add a "fatal signal" report to the one about the
        // exception.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("inLog");
        QTest::addColumn<QString>("notInLog");
        QTest::newRow("fatal signal") << QByteArray("segv") << "fatal signal SIGSEGV, call trace:"
                                      << "Escaped failure";
        QTest::newRow("terminate") << QByteArray("terminate") << "std::logic_error: nobody caught this"
                                   << "fatal signal";
    }

    // A fatal failure would take the test down with it, so the test starts its own executable
    // again. The two TAVLIN_CRASH_ variables send that copy into runCrashChild through main; the
    // parent then reads its standard error and its log file.
    void fatalFailureOfProcess() {
        QFETCH(QByteArray, kind);
        QFETCH(QString, inLog);
        QFETCH(QString, notInLog);
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("crash.txt"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVLIN_CRASH_CHILD"), QString::fromLatin1(kind));
        env.insert(QStringLiteral("TAVLIN_CRASH_LOG"), logPath);
        // Let our handler, not the sanitizer's, take the signal.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   QStringLiteral("handle_segv=0:handle_abort=0:detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        // CrashExit means the process died by a signal. A handler that wrote the trace and then
        // called exit() would show up as NormalExit and fail.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString stderrText = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(stderrText.contains(inLog), qPrintable(stderrText));

        QFile logFile(logPath);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(logFile.readAll());
        QVERIFY2(logText.contains(inLog), qPrintable(logText));
        QVERIFY2(!logText.contains(notInLog), qPrintable(logText));
        QVERIFY2(logText.contains(QLatin1String("runCrashChild")), qPrintable(logText));
    }

    void ageAcceptable_data() {
        // The rows fix whole numbers from 1 to 120 as acceptable, with both ends included and
        // surrounding blanks ignored. The ideographic space, U+3000, is whitespace outside ASCII,
        // so a field holding just that has to count as empty.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("lowest") << "1" << true;
        QTest::newRow("highest") << "120" << true;
        QTest::newRow("blanks around") << " 42 " << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("above range") << "130" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("negative") << "-5" << false;
        QTest::newRow("decimal") << "12.5" << false;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("ideographic space only") << QStringLiteral("\u3000") << false;
    }

    void ageAcceptable() {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        // The qualification is needed: inside the class the plain name finds this test slot, which
        // hides the function under test. The two tests below do the same.
        QCOMPARE(tavlin::ageAcceptable(text), acceptable);
    }

    // The expected sizes follow from a height of available - 260, with the width in proportion and
    // fractions dropped: 900 gives 640, and 640 * 700 / 900 = 497. At 260 nothing is left, so no
    // image is shown. For the narrow page, 1024 gives 764 and a width of 916, above 900, so the
    // result is 900 x 750. The huge row needs a product of 640 * 2000000000, beyond 32 bits.
    void descriptionImageSize_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("pageWidth");  // 0: not limited
        QTest::addColumn<QSize>("expected"); // invalid: not shown
        QTest::newRow("portrait") << QSize(700, 900) << 900 << 0 << QSize(497, 640);
        QTest::newRow("landscape") << QSize(1200, 900) << 1080 << 0 << QSize(1093, 820);
        QTest::newRow("zero height") << QSize(700, 0) << 900 << 0 << QSize();
        QTest::newRow("no image") << QSize() << 900 << 0 << QSize();
        QTest::newRow("screen too low") << QSize(700, 900) << 260 << 0 << QSize();
        QTest::newRow("huge image, no overflow")
            << QSize(2000000000, 2000000000) << 900 << 0 << QSize(640, 640);
        // 1280x1024: the page is narrower than the image at full height; smaller, in proportion.
        QTest::newRow("page narrower") << QSize(1200, 1000) << 1024 << 900 << QSize(900, 750);
        QTest::newRow("page wide enough") << QSize(1200, 1000) << 768 << 1000 << QSize(609, 508);
    }

    void descriptionImageSize() {
        QFETCH(QSize, image);
        QFETCH(int, available);
        QFETCH(int, pageWidth);
        QFETCH(QSize, expected);
        const std::optional<QSize> size = tavlin::descriptionImageSize(image, available, pageWidth);
        // A default QSize is -1 x -1 and invalid, so the table uses it for "no size returned".
        // Presence is compared first, and the size itself just when there is one.
        QCOMPARE(size.has_value(), expected.isValid());
        if (size) {
            QCOMPARE(*size, expected);
        }
    }

    // With these numbers the x values add up to 330 + 10 = 340 and the result lies 2 further
    // right; the y values and the 40 add up to 170 and the result lies 30 lower.
    void headerMenuPosition() {
        QCOMPARE(tavlin::headerMenuPosition(QPoint(330, 110), 40, QPoint(10, 20)), QPoint(342, 200));
    }
};

// The crash child is recognised before an Application exists, so it fails without window system or
// event loop around it. The parent passes no arguments; the environment alone selects this mode.
int main(int argc, char** argv) {
    if (const QByteArray kind = qgetenv("TAVLIN_CRASH_CHILD"); !kind.isEmpty()) {
        return runCrashChild(kind, qEnvironmentVariable("TAVLIN_CRASH_LOG"));
    }
    // The tests that throw from slots need an application object that stops exceptions inside
    // event handling, so the program's own Application is used here instead of a plain
    // QApplication.
    Application app(argc, argv);
    TestShellParts test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell_parts.moc"
