// Takes the screenshots of the user guide from the real program: the main window and its dialogs
// are built in this process on a throw-away working directory laid out like the program's, and
// a tour drives them as an operator would (login, patients, a real download from the device
// simulator, preview, password page, a failed download). Every shot is the whole X screen, so
// menus and message boxes show as the operator sees them; run it under Xvfb on the xcb platform.
//
//   guide-shots OUTPUT_DIR                  take the shots of the guide into OUTPUT_DIR
//   guide-shots --pages en|zh OUTPUT_DIR    every page once, in English or Chinese, on whatever
//                                           screen size Xvfb has (for checking the layouts)
//   guide-shots --check FILE...             fail unless every FILE is a readable, non-blank image

#include "base/i18n.h"
#include "base/log.h"
#include "base/mocatalog.h"
#include "base/qtcompat.h"
#include "config/config.h"
#include "device/comthread.h"
#include "shell/catalogtranslator.h"
#include "shell/documentview.h"
#include "shell/forcedpassword.h"
#include "shell/globalhook.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "shell/reportpage.h"
#include "shell/tipwindow.h"
#include "simulator.h"
#include "steprunner.h"

#include <QAction>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace tavlin {
namespace {

constexpr int kDownloadTimeoutMs = 60000;
// The first preview of a report waits for LibreOffice to make its PDF.
constexpr int kPreviewTimeoutMs = 240000;
// A screenshot with fewer colours than this is taken as blank.
constexpr int kMinColours = 8;
constexpr int kTitleBarHeight = 26;

void say(const QString& text) {
    std::fprintf(stdout, "guide-shots: %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void complain(const QString& text) {
    std::fprintf(stderr, "guide-shots: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Empty when the image is usable; otherwise what is wrong with it.
QString imageProblem(const QString& path) {
    QImage image;
    if (!image.load(path)) {
        return QStringLiteral("cannot be read as an image");
    }
    if (image.width() < 200 || image.height() < 150) {
        return QStringLiteral("is too small (%1x%2)").arg(image.width()).arg(image.height());
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < rgb.height() && colours.size() < kMinColours; y += 3) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 3) {
            colours.insert(line[x]);
        }
    }
    if (colours.size() < kMinColours) {
        return QStringLiteral("is blank (%1 colours)").arg(colours.size());
    }
    return {};
}

int checkImages(const QStringList& paths) {
    int bad = 0;
    for (const QString& path : paths) {
        if (const QString problem = imageProblem(path); !problem.isEmpty()) {
            complain(QStringLiteral("%1 %2").arg(path, problem));
            ++bad;
        }
    }
    return bad == 0 && !paths.isEmpty() ? 0 : 1;
}

// A working directory as the package launcher lays it out: config.ini copied, the other data
// files of the program directory linked, ./log and ./reports made by the program.
bool prepareWorkingDir(const QDir& app, const QDir& work) {
    for (const QFileInfo& entry : app.entryInfoList(QDir::Files)) {
        if (entry.isExecutable() || entry.fileName() == QStringLiteral("info.sqlite") ||
            entry.fileName() == QStringLiteral("tavlin.lock") || entry.suffix() == QStringLiteral("jpg")) {
            continue;
        }
        const QString target = work.filePath(entry.fileName());
        const bool made = entry.fileName() == QStringLiteral("config.ini")
                              ? QFile::copy(entry.absoluteFilePath(), target)
                              : QFile::link(entry.absoluteFilePath(), target);
        if (!made) {
            complain(QStringLiteral("cannot place %1 in %2").arg(entry.fileName(), work.path()));
            return false;
        }
    }
    QFile::setPermissions(work.filePath(QStringLiteral("config.ini")), QFile::ReadOwner | QFile::WriteOwner);
    return work.mkpath(QStringLiteral("log")) && work.mkpath(QStringLiteral("reports"));
}

// Puts `port` as COM into the working directory's config.ini, the rest of the file as it is.
bool pointConfigAt(const QString& port) {
    QFile file(QStringLiteral("config.ini"));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    static const QRegularExpression comLine(QStringLiteral("^(\\s*COM\\s*=).*$"),
                                            QRegularExpression::MultilineOption |
                                                QRegularExpression::CaseInsensitiveOption);
    text.replace(comLine, QStringLiteral("\\1 ") + port);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    if (file.write(text.toUtf8()) < 0) {
        return false;
    }
    file.close();
    const ConfigResult loaded = loadConfigFile();
    if (!loaded.ok) {
        complain(loaded.error);
    }
    return loaded.ok;
}

struct NewPatient {
    QString name;
    QString age;
    QDate checked;
    QDate delivered;
    QString note;
    QString other;
};

// The tour: the common steps of the driving tools, plus screenshots and the new-patient form.
class Tour : public drive::StepRunner {
public:
    Tour(m_window& window, QString outputDir)
        : StepRunner(QStringLiteral("guide-shots")), m_w(window), m_out(std::move(outputDir)) {}

    void shoot(const QString& name) { act(QStringLiteral("shot ") + name, shot(name)); }
    // The action taking the shot, for a step that shows a dialog or menu meanwhile.
    Action shot(const QString& name) {
        return [this, name] { takeShot(name); };
    }

    [[nodiscard]] QStringList shots() const { return m_shots; }

    void fillNewPatient(const NewPatient& p) {
        act(QStringLiteral("fill ") + p.name, [this, p] {
            m_w.form().lineEdit_Info_Name->setFocus();
            QTest::keyClicks(m_w.form().lineEdit_Info_Name, p.name);
            QTest::keyClicks(m_w.form().lineEdit_Info_Age, p.age);
            m_w.form().dateEdit_Info_CheckDate->setDate(p.checked);
            m_w.form().dateEdit_Info_Deliver->setDate(p.delivered);
            m_w.form().qplaintextedit_Info_NoteInfo->setPlainText(p.note);
            m_w.form().qplaintextedit_Info_OtherInfo->setPlainText(p.other);
        });
    }

private:
    void takeShot(const QString& name) {
        QCoreApplication::processEvents();
        QScreen* screen = QGuiApplication::primaryScreen();
        const QString path = QDir(m_out).filePath(name);
        if (screen == nullptr) {
            fail(QStringLiteral("no screen"));
            return;
        }
        QPixmap shot = screen->grabWindow(0);
        frameDialogs(shot);
        if (!shot.save(path, "PNG")) {
            fail(QStringLiteral("cannot save %1").arg(path));
            return;
        }
        if (const QString problem = imageProblem(path); !problem.isEmpty()) {
            fail(QStringLiteral("%1 %2").arg(path, problem));
            return;
        }
        m_shots << path;
        say(QStringLiteral("wrote ") + path);
    }

    // Xvfb has no window manager, so dialogs have no frame of their own: the shot gets a plain
    // frame with the dialog's title drawn around each, as a desktop would show it.
    void frameDialogs(QPixmap& shot) const {
        QPainter painter(&shot);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == &m_w || !top->isVisible() || qobject_cast<QDialog*>(top) == nullptr) {
                continue;
            }
            const QRect body = top->geometry();
            const QRect bar(body.left() - 1, body.top() - kTitleBarHeight, body.width() + 2, kTitleBarHeight);
            painter.fillRect(bar, QColor(0x3a, 0x3f, 0x47));
            painter.setPen(Qt::white);
            QFont font = painter.font();
            font.setPointSize(10);
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(bar.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             top->windowTitle());
            painter.setPen(QColor(0x3a, 0x3f, 0x47));
            painter.drawRect(body.adjusted(-1, -1, 0, 0));
        }
    }

    m_window& m_w;
    QString m_out;
    QStringList m_shots;
};

bool isLoginShown() {
    return qobject_cast<LoginWindow*>(QApplication::activeModalWidget()) != nullptr;
}

ForcedPasswordDialog* forcedPasswordDialog() {
    return qobject_cast<ForcedPasswordDialog*>(QApplication::activeModalWidget());
}

// What the tours choose when the first login asks for a password of the clinic's own.
const QString kOwnPassword = QStringLiteral("Clinic-Hale-2026");

QString initialPassword() {
    return configValue(QStringLiteral("Account"), QStringLiteral("InitialPassword")).value_or(QString());
}

bool isTipShown() {
    return qobject_cast<TipWindow*>(QApplication::activeModalWidget()) != nullptr;
}

// Logs in as the administrator with the initial password of config.ini and, as the first login
// with it must, chooses a password of the clinic's own. `loginShot` and `changeShot` name the
// screenshots of the two dialogs; empty ones are not taken.
void logIn(Tour& t, m_window& w, const QString& loginShot = {}, const QString& changeShot = {}) {
    t.waitFor(QStringLiteral("login dialog"), isLoginShown);
    t.act(QStringLiteral("type login"), [] {
        auto* login = qobject_cast<LoginWindow*>(QApplication::activeModalWidget());
        login->lineEdit_Username->clear();
        QTest::keyClicks(login->lineEdit_Username, QStringLiteral("admin"));
        QTest::keyClicks(login->lineEdit_Password, initialPassword());
    });
    if (!loginShot.isEmpty()) {
        t.shoot(loginShot);
    }
    t.act(QStringLiteral("log in"),
          [] { qobject_cast<LoginWindow*>(QApplication::activeModalWidget())->pushButton_Login->click(); });
    t.waitFor(QStringLiteral("password change"), [] { return forcedPasswordDialog() != nullptr; });
    t.act(QStringLiteral("choose own password"), [&t, changeShot] {
        ForcedPasswordDialog* change = forcedPasswordDialog();
        QTest::keyClicks(change->lineEdit_Forced_New, kOwnPassword);
        QTest::keyClicks(change->lineEdit_Forced_Renew, kOwnPassword);
        if (!changeShot.isEmpty()) {
            t.shot(changeShot)();
        }
        change->pushButton_Forced_Save->click();
    });
    t.waitFor(QStringLiteral("main window"),
              [&w] { return !isLoginShown() && !w.form().lineEdit_account->text().isEmpty(); });
}

// Waits until the preview shows the report's first page (its PDF made, then drawn).
void waitForPreview(Tour& t, m_window& w) {
    t.waitFor(
        QStringLiteral("preview"),
        [&w] {
            auto* view = qobject_cast<PdfDocumentView*>(&w.reportPage().view());
            return view != nullptr && !view->loading() && view->pageCount() > 0 && view->pagesDrawn() > 0;
        },
        kPreviewTimeoutMs);
}

using SwitchDevice = std::function<bool(const QStringList& simulatorOptions)>;

// From here on the simulator plays a device with these options.
void useDevice(Tour& t, const SwitchDevice& switchDevice, const QStringList& options) {
    t.act(QStringLiteral("device ") + options.join(QLatin1Char(' ')), [&t, switchDevice, options] {
        if (!switchDevice(options)) {
            t.fail(QStringLiteral("the simulator did not start with ") + options.join(QLatin1Char(' ')));
        }
    });
}

// The operator's tour, shot by shot.
void planTour(Tour& t, m_window& w, const SwitchDevice& switchDevice) {
    // Login with the initial password of config.ini.
    logIn(t, w, QStringLiteral("login.png"));

    // Patients through the new-patient page.
    const QList<NewPatient> patients{
        {QStringLiteral("Emma Clarke"), QStringLiteral("31"), QDate(2026, 11, 20), QDate(2026, 9, 2),
         QStringLiteral("Second child, vaginal delivery"), QStringLiteral("Referred by Dr Hale")},
        {QStringLiteral("Grace Miller"), QStringLiteral("28"), QDate(2026, 12, 1), QDate(2026, 10, 15),
         QStringLiteral("First child"), QString()},
        {QStringLiteral("Sofia Turner"), QStringLiteral("35"), QDate(2026, 12, 8), QDate(2026, 10, 30),
         QStringLiteral("Caesarean section"), QString()},
        {QStringLiteral("Anna Berg"), QStringLiteral("29"), QDate(2026, 12, 14), QDate(2026, 11, 3),
         QStringLiteral("Mild stress incontinence"), QStringLiteral("Phone 0123 456 789")},
    };
    for (int i = 0; i < patients.size(); ++i) {
        t.click(w.form().pushButton_Main_New);
        t.fillNewPatient(patients[i]);
        if (i == patients.size() - 1) {
            t.shoot(QStringLiteral("new-patient.png"));
        }
        t.click(w.form().pushButton_New_Save);
        t.answerBox(_("保存成功！"));
    }

    // The main window with the list and the patients menu open.
    t.pressRow(w.form().tableWidget, 1, QStringLiteral("Grace Miller"));
    t.click(w.form().pushButton_Main_Manage);
    t.waitFor(QStringLiteral("patients menu"), [&w] { return w.menu_user() && w.menu_user()->isVisible(); });
    t.shoot(QStringLiteral("main-window.png"));
    t.act(QStringLiteral("close menu"), [&w] { w.menu_user()->hide(); });

    // Deleting asks first; the shot keeps the patient (Cancel).
    t.pressRow(w.form().tableWidget, 1, QStringLiteral("Sofia Turner"));
    t.click(w.form().pushButton_Main_Delete);
    t.waitFor(QStringLiteral("delete confirmation"), isTipShown);
    t.shoot(QStringLiteral("delete-patient.png"));
    t.act(QStringLiteral("cancel"),
          [] { qobject_cast<TipWindow*>(QApplication::activeModalWidget())->btnCancel(); });

    // Find page.
    t.menu(w.form().pushButton_Main_Manage, _("查 找"));
    t.act(QStringLiteral("find"), [&w] {
        QTest::keyClicks(w.form().lineEdit_Info_Name_4, QStringLiteral("er"));
        w.form().pushButton_Query_Query->click();
    });
    t.shoot(QStringLiteral("find.png"));

    // Report page: two real downloads from the simulator.
    t.click(w.form().pushButton_Main_Query);
    t.pressRow(w.form().tableWidget, 1, QStringLiteral("Emma Clarke"));
    t.menu(w.form().pushButton_Main_Report, _("肌电评估"));
    // A fast assessment first, then a standard one.
    const QList<QStringList> devices{
        {QStringLiteral("--scheme"), QStringLiteral("fast"), QStringLiteral("--seed"), QStringLiteral("7")},
        {QStringLiteral("--scheme"), QStringLiteral("standard"), QStringLiteral("--seed"),
         QStringLiteral("3")}};
    for (int i = 0; i < devices.size(); ++i) {
        useDevice(t, switchDevice, devices[i]);
        t.click(w.form().pushButton_Report_Read);
        if (i == devices.size() - 1) {
            t.act(QStringLiteral("still reading"), [&t, &w] {
                if (w.form().pushButton_Report_Read->isEnabled()) {
                    t.fail(QStringLiteral("the download ended before its shot"));
                }
            });
            t.shoot(QStringLiteral("report-reading.png"));
        }
        t.waitForBox(QStringLiteral("download"), kDownloadTimeoutMs);
        t.answerBox(_("新报告保存成功!"),
                    i == 1 ? t.shot(QStringLiteral("report-saved.png")) : Tour::Action{});
        // Report numbers count seconds: the next download gets a number of its own.
        t.pause(1200);
    }
    t.pressRow(w.form().tableWidget_History, 0, QStringLiteral("1"));
    t.shoot(QStringLiteral("report-page.png"));

    // Preview: the report once its PDF is there, then the hint over it (first preview only).
    t.click(w.form().pushButton_Report_Preview);
    waitForPreview(t, w);
    t.answerBox(_("如预览报告过小可按住ctrl并使用鼠标滚轮放大"), t.shot(QStringLiteral("preview-hint.png")));
    t.shoot(QStringLiteral("preview.png"));

    // Password page, the name and the old password typed.
    t.menu(w.form().pushButton_Main_Setup, _("修改密码"), t.shot(QStringLiteral("settings-menu.png")));
    t.act(QStringLiteral("type password page"), [&w] {
        QTest::keyClicks(w.form().lineEdit_Password_Name, w.form().lineEdit_account->text());
        QTest::keyClicks(w.form().lineEdit_Password_Old, kOwnPassword);
    });
    t.shoot(QStringLiteral("password.png"));

    // A download the device refuses.
    useDevice(t, switchDevice, {QStringLiteral("--refuse-getr")});
    t.click(w.form().pushButton_Main_Query);
    t.pressRow(w.form().tableWidget, 1, QStringLiteral("Anna Berg"));
    t.menu(w.form().pushButton_Main_Report, _("肌电评估"));
    t.click(w.form().pushButton_Report_Read);
    t.waitForBox(QStringLiteral("failed download"), kDownloadTimeoutMs);
    t.answerBox(_("下载数据失败"), t.shot(QStringLiteral("download-failed.png")));
}

// Every page of the window once, with what the operator sees on it: a patient on the patient
// pages, a download under way and its report, the preview, the print question, the guide page.
void planPagesTour(Tour& t, m_window& w) {
    logIn(t, w, QStringLiteral("00-login.png"), QStringLiteral("00-password-change.png"));

    t.click(w.form().pushButton_Main_New);
    t.fillNewPatient({QStringLiteral("Emma Clarke"), QStringLiteral("31"), QDate(2026, 11, 20),
                      QDate(2026, 9, 2), QStringLiteral("Second child, vaginal delivery"),
                      QStringLiteral("Referred by Dr Hale")});
    t.shoot(QStringLiteral("01-new-patient.png"));
    t.click(w.form().pushButton_New_Save);
    t.answerBox(_("保存成功！"));
    t.click(w.form().pushButton_Main_Query);
    t.pressRow(w.form().tableWidget, 1, QStringLiteral("Emma Clarke"));
    t.menu(w.form().pushButton_Main_Manage, _("编 辑"));
    t.shoot(QStringLiteral("02-edit-patient.png"));
    t.click(w.form().pushButton_Main_Delete);
    t.waitFor(QStringLiteral("delete confirmation"), isTipShown);
    t.shoot(QStringLiteral("03-delete-patient.png"));
    t.act(QStringLiteral("cancel"),
          [] { qobject_cast<TipWindow*>(QApplication::activeModalWidget())->btnCancel(); });
    t.menu(w.form().pushButton_Main_Manage, _("查 找"));
    t.shoot(QStringLiteral("04-find.png"));

    t.pressRow(w.form().tableWidget, 1, QStringLiteral("Emma Clarke"));
    t.menu(w.form().pushButton_Main_Report, _("肌电评估"));
    t.click(w.form().pushButton_Report_Read);
    t.waitFor(QStringLiteral("bytes coming in"), [&w] {
        return w.form().label_Report_Progress->isVisible() &&
               w.form().progressBar_Report_Download->maximum() > 0;
    });
    t.shoot(QStringLiteral("05-report-reading.png"));
    t.waitForBox(QStringLiteral("download"), kDownloadTimeoutMs);
    t.answerBox(_("新报告保存成功!"), t.shot(QStringLiteral("06-report-saved.png")));
    t.shoot(QStringLiteral("07-report-page.png"));

    t.click(w.form().pushButton_Report_Preview);
    waitForPreview(t, w);
    t.answerBox(_("如预览报告过小可按住ctrl并使用鼠标滚轮放大"));
    t.shoot(QStringLiteral("08-preview.png"));
    // No printer under Xvfb: the program says so and offers a PDF file; the shot keeps it unsaved.
    t.click(w.form().pushButton_Preview_Print);
    t.answerBox(_("没有找到打印机。"), t.shot(QStringLiteral("09-print-no-printer.png")),
                QMessageBox::Cancel);

    t.menu(w.form().pushButton_Main_Help, _("报告说明"));
    t.shoot(QStringLiteral("10-report-guide.png"));
    t.menu(w.form().pushButton_Main_Help, _("关于系统"));
    t.shoot(QStringLiteral("11-about.png"));
    t.menu(w.form().pushButton_Main_Setup, _("修改用户名"));
    t.shoot(QStringLiteral("12-user-name.png"));
    t.menu(w.form().pushButton_Main_Setup, _("修改密码"));
    t.shoot(QStringLiteral("13-password.png"));

    // The pages for progress, the recently deleted, the accounts and the trail.
    t.menu(w.form().pushButton_Main_Manage, _("查 找"));
    t.pressRow(w.form().tableWidget, 1, QStringLiteral("Emma Clarke"));
    t.menu(w.form().pushButton_Main_Report, _("肌电评估"));
    t.act(QStringLiteral("trend"), [&t, &w] {
        auto* trend = w.findChild<QPushButton*>(QStringLiteral("pushButton_Report_Trend"));
        if (trend == nullptr) {
            t.fail(QStringLiteral("no trend button on the report page"));
            return;
        }
        trend->click();
    });
    t.shoot(QStringLiteral("14-trend.png"));
    t.menu(w.form().pushButton_Main_Setup, _("最近删除"));
    t.shoot(QStringLiteral("15-recently-deleted.png"));
    t.menu(w.form().pushButton_Main_Setup, _("账号管理"));
    t.shoot(QStringLiteral("16-accounts.png"));
    t.menu(w.form().pushButton_Main_Setup, _("操作记录"));
    t.shoot(QStringLiteral("17-audit.png"));
}

// The catalogs of one language only ("zh": the Chinese, which the program shows when no English
// catalog is installed), through a directory holding only that language's catalog.
CatalogLoad languageCatalogs(const QDir& app, const QString& language, QTemporaryDir& holder) {
    if (language != QStringLiteral("zh")) {
        return loadCatalogs(app.path(), QStringLiteral("tavlin"));
    }
    if (!holder.isValid() || !QFile::link(app.filePath(QStringLiteral("zh_CN")),
                                          QDir(holder.path()).filePath(QStringLiteral("zh_CN")))) {
        return {};
    }
    return loadCatalogs(holder.path(), QStringLiteral("tavlin"));
}

int takeShots(int& argc, char** argv, const QString& outputDir, const QString& pagesLanguage) {
    const QDir app(QStringLiteral(GUIDE_APP_DIR));
    QTemporaryDir catalogDir;
    const CatalogLoad catalogs = languageCatalogs(app, pagesLanguage, catalogDir);
    if (!catalogs.catalog) {
        complain(QStringLiteral("no catalogs in %1: %2").arg(app.path(), catalogs.error));
        return 1;
    }
    setCatalog(catalogs.catalog);
    if (!QDir().mkpath(outputDir)) {
        complain(QStringLiteral("cannot make %1").arg(outputDir));
        return 1;
    }
    const QString output = QDir(outputDir).absolutePath();

    QTemporaryDir work;
    if (!work.isValid() || !prepareWorkingDir(app, QDir(work.path())) || !QDir::setCurrent(work.path())) {
        return 1;
    }
    log::open(log::dailyFileName(QDate::currentDate()));
    log::setThreshold(log::Level::Warning);

    qtcompat::enableHighDpiScaling();
    Application application(argc, argv);
    installCatalogTranslator(application);
    registerDeviceTypes();

    test::DeviceSimulator simulator(app.filePath(QStringLiteral("device-sim")));
    const QString port = simulator.start({QStringLiteral("--scheme"), QStringLiteral("standard")});
    if (port.isEmpty()) {
        complain(QStringLiteral("the device simulator did not start"));
        return 1;
    }
    if (!pointConfigAt(port)) {
        complain(QStringLiteral("cannot put %1 into config.ini").arg(port));
        return 1;
    }
    say(QStringLiteral("device simulator on ") + port);

    std::unique_ptr<m_window> window;
    try {
        window = std::make_unique<m_window>();
    } catch (const std::exception& e) {
        complain(QStringLiteral("the main window failed: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    // No window manager under Xvfb: the maximised window is laid over the screen by hand.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window->setGeometry(screen->availableGeometry());
    }
    window->show();

    Tour tour(*window, output);
    if (pagesLanguage.isEmpty()) {
        planTour(tour, *window, [&simulator](const QStringList& options) {
            const QString path = simulator.start(options);
            return !path.isEmpty() && pointConfigAt(path);
        });
    } else {
        planPagesTour(tour, *window);
    }
    tour.start();
    const int status = QApplication::exec();
    window.reset();
    simulator.stop();
    if (status != 0 || tour.failed()) {
        QFile logFile(log::dailyFileName(QDate::currentDate()));
        if (logFile.open(QIODevice::ReadOnly)) {
            complain(QStringLiteral("program log:\n") + QString::fromUtf8(logFile.readAll()));
        }
        return 1;
    }
    say(QStringLiteral("%1 shots").arg(tour.shots().size()));
    return 0;
}

} // namespace
} // namespace tavlin

int main(int argc, char** argv) {
    if (argc >= 2 && qstrcmp(argv[1], "--check") == 0) {
        QStringList paths;
        for (int i = 2; i < argc; ++i) {
            paths << QString::fromLocal8Bit(argv[i]);
        }
        return tavlin::checkImages(paths);
    }
    if (argc == 4 && qstrcmp(argv[1], "--pages") == 0) {
        return tavlin::takeShots(argc, argv, QString::fromLocal8Bit(argv[3]),
                                 QString::fromLocal8Bit(argv[2]));
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: guide-shots OUTPUT_DIR | guide-shots --pages en|zh OUTPUT_DIR | "
                             "guide-shots --check FILE...\n");
        return 2;
    }
    return tavlin::takeShots(argc, argv, QString::fromLocal8Bit(argv[1]), QString());
}
