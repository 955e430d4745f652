/*
 * Builds the main window, brings it up in a fixed order and passes button presses on to the page
 * objects that do the work. The constructor loads the configuration, opens the store, makes the
 * pages and starts a timer; the login runs from that timer, and its outcome either fills the
 * window or ends the program. The pages share the one form, and the report page also works with
 * the current patient of the patient pages. The logged-in account is kept in the session, which
 * the setup menu and the page guard ask for the administrator role.
 */
#include "shell/mainwindow.h"

#include "base/clock.h"
#include "base/failure.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config.h"
#include "report/pdfconvert.h"
#include "shell/accountadminpage.h"
#include "shell/accountpages.h"
#include "shell/appearance.h"
#include "shell/auditpage.h"
#include "shell/backuppage.h"
#include "shell/documentview.h"
#include "shell/login.h"
#include "shell/pagemessages.h"
#include "shell/patientpages.h"
#include "shell/reportpage.h"
#include "shell/session.h"
#include "shell/startup.h"
#include "shell/trashpage.h"
#include "shell/trendpage.h"
#include "shell/userguide.h"
#include "store/mysqlite.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>
#include <QTabBar>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace tavlin {

namespace {

// Swallows the keys with which QTabWidget switches pages by itself.
class PageKeyFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true stops the key before the tab widget handles it. Without Ctrl the same keys
    // pass, so Tab still moves between the fields.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool switching = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                                   key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown;
            if (switching && (key->modifiers() & Qt::ControlModifier) != 0) {
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace
namespace {

// Pixels taken off the screen's height before the description image is fitted: 100 + 40 + 120 =
// 260 in all.
constexpr int kTitleBandHeight = 100;
constexpr int kHeaderButtonsHeight = 40;
constexpr int kDescriptionMargin = 120;

// Events are processed once by hand, because the constructor is still busy and the picture would
// otherwise not be painted until it is over. The caller owns the splash, so it also goes away when
// a later step of the start throws.
std::unique_ptr<QSplashScreen> showSplash() {
    auto splash = std::make_unique<QSplashScreen>(QPixmap(_("start.png")));
    splash->show();
    QCoreApplication::processEvents();
    return splash;
}

// Flushed at once, so that a program reading the output through a pipe gets the line when it is
// printed and not when the buffer fills.
void printLine(const QString& text) {
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// What the operator is told when the store's schema stops the start.
QString schemaRefusal(const SchemaState& schema) {
    const QString found = QString::number(schema.found);
    const QString known = QString::number(schema.known);
    if (schema.verdict == SchemaState::Verdict::Newer) {
        // Data that does not name the program version that wrote it is shown with a question mark.
        const QString program = schema.program.isEmpty() ? QStringLiteral("?") : schema.program;
        return QStringList{fmt(_("数据库的数据结构版本为 {0}（由程序版本 {1} 写入）。"), found, program),
                           fmt(_("本程序只支持到版本 {0}，为保护数据不会写入。"), known),
                           fmt(_("请安装程序版本 {0} 或更新的版本。"), program)}
            .join(QLatin1Char('\n'));
    }
    // Any verdict other than Newer that stops the start ends here: the data is older than the
    // program needs, and an administrator has to update it.
    return QStringList{
        fmt(_("服务器上的数据须由管理员更新：需要版本 {0}（服务器为版本 {1}）。"), known, found),
        _("请管理员用拥有数据表的数据库角色启动一次本程序。")}
        .join(QLatin1Char('\n'));
}

} // namespace

// Fits the image into the height left first, and then into the page's width if it is still too
// wide, keeping its proportions. On a screen 1080 high, 820 are left: an image of 2000 x 1000
// would become 1640 x 820, and on a page 1000 wide it becomes 1000 x 500. An image without a size,
// or a screen with no height left, gives nothing; a page width of 0 or less sets no limit.
std::optional<QSize> descriptionImageSize(const QSize& image, int availableHeight, int pageWidth) {
    const int height = availableHeight - kTitleBandHeight - kHeaderButtonsHeight - kDescriptionMargin;
    if (image.width() <= 0 || image.height() <= 0 || height <= 0) {
        return std::nullopt;
    }
    // Multiplied in 64 bits, since the product of two int sizes can pass the range of int; the
    // division brings it down again.
    const qint64 width = static_cast<qint64>(image.width()) * height / image.height();
    if (pageWidth > 0 && width > pageWidth) {
        return QSize(pageWidth,
                     static_cast<int>(static_cast<qint64>(image.height()) * pageWidth / image.width()));
    }
    return QSize(static_cast<int>(width), height);
}

// Sums the positions and puts the menu 2 to the right of the button's left edge and 30 below its
// bottom. A button at (100, 50) that is 40 high, in a window at (10, 20), gives (112, 140).
QPoint headerMenuPosition(const QPoint& buttonInWindow, int buttonHeight, const QPoint& windowOnScreen) {
    return {buttonInWindow.x() + windowOnScreen.x() + 2,
            buttonInWindow.y() + windowOnScreen.y() + buttonHeight + 30};
}

// The order of the steps matters: the form exists before it is styled, the configuration is loaded
// before it names the database, and the store is open before the pages are made. When a step
// throws, ~m_window does not run, only the destructors of the members and the base class.
m_window::m_window(const ShellParts& parts) : QDialog(nullptr), m_form(std::make_unique<Ui_MainDialog>()) {
    const auto splash = showSplash();
    buildForm();
    setWindowTitle(_("TAVLIN数据管理系统"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    applyStyles();

    // The configuration before the database: a start that fails here leaves no info.sqlite.
    if (const ConfigResult config = loadConfigFile(); !config.ok) {
        throw TracedError(fmt("Load config.ini failed: {0}", config.error));
    }
    // The handlers use page objects that setUpWidgets makes further down, so no click may be
    // handled before that.
    connectHeaderButtons();
    // The store config.ini chooses: info.sqlite, or the clinic's server.
    const DatabaseConfig database = databaseConfig();
    // The initial password is handed over as a function, so the setting is looked up only if the
    // store asks for it.
    if (const StoreOpen opened = openStore(
            database,
            [] { return configSetting(QStringLiteral("Account"), QStringLiteral("InitialPassword")); });
        !opened.ok) {
        // Tested before the driver: a schema refusal can come from the server as well, and would
        // otherwise be reported as a server that cannot be reached.
        if (opened.schema) {
            throw SchemaRefused(schemaRefusal(*opened.schema));
        }
        if (database.driver == DatabaseConfig::Driver::Postgresql) {
            throw ServerUnreachable(opened.error);
        }
        throw TracedError(
            fmt("Open database {0} failed: {1}",
                database.driver == DatabaseConfig::Driver::Sqlite ? database.path : QStringLiteral("server"),
                opened.error));
    }
    setUpWidgets(parts);

    setWindowIcon(QIcon(QStringLiteral("main.ico")));
    showMaximized();
    // The login is only scheduled here. Its dialog opens over this window and fills the pages
    // afterwards, so it has to wait until the constructor is done.
    startLoginTimer();
    measureScreen();
    splash->close();
}

// Stops the download while the report page still exists; the members are destroyed only after this
// body.
m_window::~m_window() {
    stopDownload();
}

QString m_window::curr_userid() const {
    return m_patients->current().id();
}

QString m_window::curr_report_sn() const {
    return m_report->chosenReport();
}

ComThread* m_window::device_thread() const {
    return m_report->worker();
}

// The view stays with the report page: the caller must not delete it or keep the pointer beyond
// the window's life.
QWidget* m_window::axWidget_Preview() const {
    return &m_report->view();
}

void m_window::addOneInfo(int row_num, const QVariantList& row) {
    m_patients->addOneInfo(row_num, row);
}

void m_window::addReportInfo(int row_num, const QVariantList& row) {
    m_report->addReportInfo(row_num, row);
}

// The font family is fetched first because both fonts below are built from it, and setupUi has to
// run before label_title can be used.
void m_window::buildForm() {
    m_fontFamily = requireFormFont();
    m_form->setupUi(this);
    setFont(QFont(m_fontFamily, 14));
    m_form->label_title->setFont(QFont(m_fontFamily, 24));
}

// The menu style is only kept here; popUpMenu puts it on each menu it makes.
void m_window::applyStyles() {
    setStyleSheet(themeStyleSheet());
    m_strTitleStyle =
        QStringLiteral("QLabel{background-color: steelblue;color: white;font-weight: bold;font: 42pt}");
    m_strMenuStyle = QStringLiteral("QMenu{background-color: white;color: steelblue;font: 14pt;}");
    m_form->label_title->setStyleSheet(m_strTitleStyle);
}

void m_window::connectHeaderButtons() {
    connect(m_form->pushButton_Main_Manage, &QPushButton::clicked, this, &m_window::btnManageMenu);
    connect(m_form->pushButton_Main_Report, &QPushButton::clicked, this, &m_window::btnReportMenu);
    connect(m_form->pushButton_Main_Help, &QPushButton::clicked, this, &m_window::btnHelpMenu);
    connect(m_form->pushButton_Main_Setup, &QPushButton::clicked, this, &m_window::btnSetupMenu);
    connect(m_form->pushButton_Main_New, &QPushButton::clicked, this, &m_window::btnNewUser);
    connect(m_form->pushButton_Main_Delete, &QPushButton::clicked, this, &m_window::btnDeleteUser);
    connect(m_form->pushButton_Main_Query, &QPushButton::clicked, this, &m_window::btnQuery);
    connect(m_form->pushButton_Main_Exit, &QPushButton::clicked, this, &m_window::btnQuit);
}

// The pages are made where their set-up steps stand; each sets up its own widgets.
void m_window::setUpWidgets(const ShellParts& parts) {
    // Shows who is logged in and takes no typing; timerHandler fills it after the login.
    m_form->lineEdit_account->setEnabled(false);
    Clock& clock = parts.clock != nullptr ? *parts.clock : systemClock();
    // Children of the window as well, so that tools find their parts by class; the window's
    // members destroy them first.
    m_patients = std::make_unique<PatientPages>(*m_form, *this, clock, this);
    // Needs the patient pages to exist, for their current patient; the trend page below needs this
    // page in the same way.
    m_report = std::make_unique<ReportPage>(*m_form, *this, m_patients->current(), parts, this);
    m_accounts = std::make_unique<AccountPages>(*m_form, *this, clock, this);
    m_backup = std::make_unique<BackupPage>(*this, clock, this);
    // After a restore the store is closed: the window goes at once, without the exit question.
    connect(m_backup.get(), &BackupPage::restartNeeded, this, [this] {
        requestRestart();
        btnQuitSystem();
    });
    m_trash = std::make_unique<TrashPage>(*m_form->tabWidget, *this, this);
    // The search runs again after something is restored from the trash, so the patient list is
    // brought up to date.
    connect(m_trash.get(), &TrashPage::restored, this, &m_window::btnQuery);
    m_patients->setObjectName(QStringLiteral("patientPages"));
    m_report->setObjectName(QStringLiteral("reportPage"));
    m_accounts->setObjectName(QStringLiteral("accountPages"));
    m_trend = std::make_unique<TrendPage>(*m_form, *this, *m_report, this);
    m_trend->setObjectName(QStringLiteral("trendPage"));
    setUpAdminPages(clock);
    // A press on a patient row while page 4 is shown reopens it for that patient.
    connect(m_patients.get(), &PatientPages::rowPressed, m_report.get(), &ReportPage::followPatient);
    connectListsAndReportButtons();
    setDateLocales();
    connectSaveButtons();
    connect(m_form->pushButton_Query_Query, &QPushButton::clicked, this, &m_window::btnUserInfoQuery);
    connect(m_form->lineEdit_Query_Param, &QLineEdit::returnPressed, this, &m_window::btnQuery);
    m_form->tabWidget->tabBar()->hide();
    // Page 0 as the New button leaves it: today's dates, not the form's.
    m_patients->showNew();
    connectBackButtons();
    connect(m_form->pushButton_Preview_Print, &QPushButton::clicked, this, &m_window::btnPrintReport);
}

// Both pages are made before guardAdminPages runs, because the guard compares page numbers with
// theirs.
void m_window::setUpAdminPages(Clock& clock) {
    setCurrentSession({}); // nobody until the login step lets an account in
    m_accountAdmin = std::make_unique<AccountAdminPage>(*m_form->tabWidget, *this, clock, this);
    m_auditPage = std::make_unique<AuditPage>(*m_form->tabWidget, *this, clock, this);
    m_accountAdmin->setObjectName(QStringLiteral("accountAdminPage"));
    m_auditPage->setObjectName(QStringLiteral("auditPage"));
    connect(m_accountAdmin.get(), &AccountAdminPage::quit, this, &m_window::btnNewUser);
    connect(m_auditPage.get(), &AuditPage::quit, this, &m_window::btnNewUser);
    guardAdminPages();
}

// The tab bar is hidden: every page is opened through a menu, which fills it and checks the
// role. QTabWidget's own keys (Ctrl+Tab and the like) would skip both, so they switch nothing;
// and whatever else switches to an administrators' page without an administrator logged in is
// sent back to the page before.
void m_window::guardAdminPages() {
    // A child of the tab widget, so the filter lives as long as the widget it watches.
    auto* keys = new PageKeyFilter(m_form->tabWidget);
    m_form->tabWidget->installEventFilter(keys);
    // The page shown at the start counts as allowed, so the guard has somewhere to go back to from
    // the first switch on.
    m_lastAllowedPage = m_form->tabWidget->currentIndex();
    connect(m_form->tabWidget, &QTabWidget::currentChanged, this, &m_window::keepOperatorOffAdminPages);
}

bool m_window::adminPage(int index) const {
    return index == m_accountAdmin->pageIndex() || index == m_auditPage->pageIndex();
}

// currentChanged comes after the switch, so a refused page is left again rather than never
// entered. Going back sends the signal once more, this time with a page that passes the test, and
// the exchange ends there.
void m_window::keepOperatorOffAdminPages(int index) {
    if (!adminPage(index) || currentSession().administrator()) {
        m_lastAllowedPage = index;
        return;
    }
    TLOG_WARNING(fmt("Administrator page {0} refused to account id {1}", QString::number(index),
                     QString::number(currentSession().id)));
    // The page before can itself be an administrators' page, if the role was lost while it was
    // open. Going back there would be refused again and again, so the new-patient page is taken
    // instead.
    m_form->tabWidget->setCurrentIndex(adminPage(m_lastAllowedPage) ? int(PageNew) : m_lastAllowedPage);
}

// A double click sends its press first, so pressRow has already run for the row when btnDispUser
// displays the patient.
void m_window::connectListsAndReportButtons() {
    connect(m_form->tableWidget, &QTableWidget::doubleClicked, this, &m_window::btnDispUser);
    connect(m_form->tableWidget, &QTableWidget::cellPressed, this, &m_window::clkTableClieked);
    connect(m_form->tableWidget_History, &QTableWidget::cellPressed, this, &m_window::clkHistoryTableClieked);
    connect(m_form->pushButton_Report_Read, &QPushButton::clicked, this, &m_window::btnReadNewReport);
    connect(m_form->pushButton_Report_Preview, &QPushButton::clicked, this, &m_window::btnPreviewReport);
    connect(m_form->pushButton_Report_Delete, &QPushButton::clicked, this, &m_window::btnDeleteReport);
}

// Month names and digits in the date fields follow this locale, whatever the system is set to.
void m_window::setDateLocales() {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (QDateEdit* edit : {m_form->dateEdit_Info_CheckDate, m_form->dateEdit_Info_CheckDate_2,
                            m_form->dateEdit_Info_CheckDate_3, m_form->dateEdit_Info_CheckDate_5,
                            m_form->dateEdit_Info_Deliver, m_form->dateEdit_Info_Deliver_2,
                            m_form->dateEdit_Info_Deliver_3, m_form->dateEdit_Info_Deliver_5}) {
        edit->setLocale(english);
    }
}

void m_window::connectSaveButtons() {
    // The form connected the pre-checks (beforeQuery1, beforeQuery) first; they run before these.
    connect(m_form->pushButton_New_Save, &QPushButton::clicked, this, &m_window::btnUserInfoNewSave);
    connect(m_form->pushButton_Edit_Save, &QPushButton::clicked, this, &m_window::btnUserInfoEditSave);
    connect(m_form->pushButton_Name_Save, &QPushButton::clicked, this, &m_window::btnSaveUserName);
    connect(m_form->pushButton_Password_Save, &QPushButton::clicked, this, &m_window::btnSaveUserPwd);
}

// The buttons lead to the new-patient page, not to the page that was shown before.
void m_window::connectBackButtons() {
    for (QPushButton* back :
         {m_form->pushButton_New_Quit, m_form->pushButton_Edit_Quit, m_form->pushButton_Query_Quit,
          m_form->pushButton_Report_Quit, m_form->pushButton_Preview_Quit, m_form->pushButton_Name_Quit,
          m_form->pushButton_Password_Quit}) {
        connect(back, &QPushButton::clicked, this, &m_window::btnNewUser);
    }
}

// The window gets 100 ms to appear before the login dialog opens over it from the event loop.
void m_window::startLoginTimer() {
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &m_window::timerHandler);
    m_timer->start(100);
}

// Keeps the size found at the start. Without a screen both values are 0, and descriptionImageSize
// then has no height to work with and returns nothing.
void m_window::measureScreen() {
    const QScreen* current = screen();
    const QRect available = current != nullptr ? current->availableGeometry() : QRect();
    m_scheight = available.height();
    m_scwidth = available.width();
}

// Asks the screen at each call, because the window may have moved to another one since
// measureScreen ran.
int m_window::availableScreenHeight() const {
    const QScreen* current = screen();
    return current != nullptr ? current->availableGeometry().height() : 0;
}

void m_window::timerHandler() {
    // The timer repeats by default, and the login dialog runs an event loop of its own: without
    // the stop, the next timeout would open a second login over the first.
    m_timer->stop();
    // Measuring hook of the start-up benchmark: report that the login step was reached, and end.
    if (qEnvironmentVariableIsSet("TAVLIN_STARTUP_PROBE")) {
        printLine(QStringLiteral("login step reached"));
        btnQuitSystem();
        return;
    }
    if (const std::optional<QString> account = runLogin(this)) {
        m_form->lineEdit_account->setText(*account);
        btnQuery();
        // LibreOffice starts in the background now, so that the first preview is quick.
        m_report->converter().warmUp();
        // The login has set the session by now, so this can tell an administrator from an
        // operator.
        tellBrokenAuditTrail();
        m_backup->dailyBackup();
    } else {
        // Closing the login dialog ends the program without the exit question.
        btnQuitSystem();
    }
}

// Checked at every start; an administrator is told at once when the trail was edited
// outside the program (everybody's start logs it).
void m_window::tellBrokenAuditTrail() {
    const AuditChainCheck check = checkAuditTrail();
    // A trail that could not be read says nothing about its state, so it gives no notice here.
    if (check.read && !check.intact && currentSession().administrator()) {
        warn(this, auditChainNotice(check));
    }
}

void m_window::btnQuit() {
    printLine(QStringLiteral("close main window now ..."));
    // No is the default answer, so a stray Return keeps the program open.
    const auto answer = QMessageBox::question(this, _("退出"), _("确定要退出吗？"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        btnQuitSystem();
    }
}

// The flag goes up before quit(), because quitting can close the window: closeEvent sees it and
// does not ask again.
void m_window::btnQuitSystem() {
    m_quitting = true;
    QCoreApplication::quit();
}

// Escape must not end the program with a half-typed patient: the main window takes the key.
void m_window::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Left to QDialog, Escape would reject the dialog and hide the window.
        event->accept();
        return;
    }
    // Return in the quick search searches and presses no button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        focusWidget() == m_form->lineEdit_Query_Param) {
        // The line edit has already sent returnPressed, which starts the search, and then lets the
        // key travel on to the window. QDialog would go on to press its default button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The close button asks as the exit button does.
void m_window::closeEvent(QCloseEvent* event) {
    if (m_quitting) {
        QDialog::closeEvent(event);
        return;
    }
    // Ignored first, so that a No leaves the window open. After a Yes, btnQuit has set m_quitting
    // and the event goes to QDialog after all.
    event->ignore();
    btnQuit();
    if (m_quitting) {
        QDialog::closeEvent(event);
    }
}

// `field` is the window's pointer for this one menu. As a QPointer it becomes null by itself when
// the menu is deleted, so an old menu is never deleted twice, and the last one goes with the
// window, its parent.
void m_window::popUpMenu(QPointer<QMenu>& field, QPushButton* button,
                         std::initializer_list<std::pair<QString, void (m_window::*)()>> entries) {
    // A fresh menu at every press; the one before is no longer needed.
    if (field) {
        // Deleted from the event loop and not at once, so a menu that is still handling an event
        // is not destroyed under it.
        field->deleteLater();
    }
    field = new QMenu(this);
    for (const auto& [text, handler] : entries) {
        field->addAction(text, this, handler);
    }
    field->setStyleSheet(m_strMenuStyle);
    // popup() returns at once, unlike exec(); the handler runs later, when an entry is chosen.
    field->popup(headerMenuPosition(button->mapTo(this, QPoint(0, 0)), button->height(), pos()));
}

void m_window::btnManageMenu() {
    popUpMenu(m_menuUser, m_form->pushButton_Main_Manage,
              {{_("新 建"), &m_window::btnNewUser},
               {_("编 辑"), &m_window::btnEditUser},
               {_("删 除"), &m_window::btnDeleteUser},
               {_("查 找"), &m_window::btnQueryWin}});
}

void m_window::btnReportMenu() {
    popUpMenu(m_menuReport, m_form->pushButton_Main_Report,
              {{_("肌电评估"), &m_window::btnReportWin}, {_("导出全部成绩CSV"), &m_window::btnExportScores}});
}

void m_window::btnHelpMenu() {
    popUpMenu(m_menuHelp, m_form->pushButton_Main_Help,
              {{_("报告说明"), &m_window::btnReportComment},
               {_("关于系统"), &m_window::btnAbout},
               {_("使用指南"), &m_window::btnUserGuide}});
}

void m_window::btnUserGuide() {
    openUserGuide(this);
}

void m_window::btnSetupMenu() {
    // Operators do not see the administrators' entries at all.
    if (currentSession().administrator()) {
        popUpMenu(m_setupMenu, m_form->pushButton_Main_Setup,
                  {{_("修改用户名"), &m_window::btnChangeUserName},
                   {_("修改密码"), &m_window::btnChangeUserPwd},
                   {_("备份数据"), &m_window::btnBackup},
                   {_("恢复数据"), &m_window::btnRestore},
                   {_("最近删除"), &m_window::btnTrashWin},
                   {_("账号管理"), &m_window::btnAccountAdmin},
                   {_("操作记录"), &m_window::btnAuditLog},
                   {_("备份设置"), &m_window::btnBackupFolder}});
        return;
    }
    popUpMenu(m_setupMenu, m_form->pushButton_Main_Setup,
              {{_("修改用户名"), &m_window::btnChangeUserName},
               {_("修改密码"), &m_window::btnChangeUserPwd},
               {_("最近删除"), &m_window::btnTrashWin}});
}

// The page is shown first, so the user gets there even when the image cannot be loaded or fitted;
// the label then keeps what it had, and the log names the reason.
void m_window::btnReportComment() {
    m_form->tabWidget->setCurrentIndex(PageDescription);
    const QString path = _("./description.png");
    QImage image;
    if (!image.load(path, "PNG")) {
        TLOG_ERROR(fmt("Read description image {0} failed", path));
        return;
    }
    // Within the page as well: the image never widens the window beyond the screen.
    QWidget* page = m_form->tabWidget->widget(PageDescription);
    // The label lies inside the page's layout, so the margins come off the width it may take.
    const QMargins margins = page->layout() != nullptr ? page->layout()->contentsMargins() : QMargins();
    const int pageWidth = m_form->tabWidget->contentsRect().width() - margins.left() - margins.right();
    const std::optional<QSize> size = descriptionImageSize(image.size(), m_scheight, pageWidth);
    if (!size) {
        TLOG_ERROR(
            fmt("Description image {0} cannot be fitted into height {1}", path, QString::number(m_scheight)));
        return;
    }
    // The picture is stretched to the label, so the maximum size set below has to carry the
    // image's proportions, which descriptionImageSize keeps.
    m_form->label_preview_readme_png->setScaledContents(true);
    m_form->label_preview_readme_png->setAlignment(Qt::AlignCenter);
    // The label takes the size given, not the image's: a large image must not hold the window wide.
    m_form->label_preview_readme_png->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_form->label_preview_readme_png->setMaximumHeight(size->height());
    m_form->label_preview_readme_png->setMaximumWidth(size->width());
    m_form->label_preview_readme_png->setPixmap(QPixmap::fromImage(image));
}

void m_window::btnAbout() {
    m_form->tabWidget->setCurrentIndex(PageAbout);
}

// The event arrives after the state has changed, so fitToScreen reads the new state and can tell a
// restored window from a maximised one.
void m_window::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        fitToScreen();
    }
}

// Prints the sizes in any state, then shortens a normal window whose frame is taller than the free
// screen height. The surplus comes off the client area, because resize() counts without the frame:
// with a frame of 1100, a client height of 1060 and 1040 available, 60 too many leave a client
// height of 1000 and a frame of 1040. The width stays as it is.
void m_window::fitToScreen() {
    const int frameHeight = frameGeometry().height();
    const QRect client = geometry();
    const int available = availableScreenHeight();
    printLine(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                  .arg(_("父窗口高度"))
                  .arg(frameHeight)
                  .arg(_("客户区高度"))
                  .arg(client.height())
                  .arg(_("客户区宽度"))
                  .arg(client.width())
                  .arg(_("屏幕可用高度"))
                  .arg(available));
    // A maximised (full-screen, minimised) window is the window manager's to size: resizing it
    // to the width it had before would leave it wider than the screen, or a strip unpainted.
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) != 0) {
        return;
    }
    // An available height of 0 means that no screen was found; the window is then left alone.
    if (available > 0 && frameHeight > available) {
        resize(client.width(), client.height() - (frameHeight - available));
    }
}

// ---- forwarding to the pages ----

void m_window::btnQuery() {
    m_patients->search();
}
// The column is ignored: a press anywhere in the row counts for the whole patient.
void m_window::clkTableClieked(int row, int /*column*/) {
    m_patients->pressRow(row);
}
void m_window::btnNewUser() {
    m_patients->showNew();
}
void m_window::beforeQuery1() {
    m_patients->checkNew();
}
void m_window::btnUserInfoNewSave() {
    m_patients->saveNew();
}
void m_window::btnDispUser() {
    m_patients->display();
}
void m_window::btnEditUser() {
    m_patients->edit();
}
void m_window::beforeQuery() {
    m_patients->checkEdit();
}
void m_window::btnUserInfoEditSave() {
    m_patients->saveEdit();
}
void m_window::btnDeleteUser() {
    m_patients->remove();
}
void m_window::btnQueryWin() {
    m_patients->showFind();
}
void m_window::btnUserInfoQuery() {
    m_patients->find();
}

void m_window::btnReportWin() {
    m_report->open();
}
void m_window::initHistoryReportTable() {
    m_report->reloadHistory();
}
void m_window::clkHistoryTableClieked(int row, int /*column*/) {
    m_report->choose(row);
}
void m_window::btnReadNewReport() {
    m_report->readNew();
}
// `data` is this slot's own object, so its contents can be moved on to the report page without
// another copy.
void m_window::sglReadFinished(int flag,
                               tavlin::RawData data) { // NOLINT(performance-unnecessary-value-param)
    m_report->downloadFinished(flag, std::move(data));
}
void m_window::btnPreviewReport() {
    m_report->preview();
}
void m_window::btnPrintReport() {
    m_report->print();
}
void m_window::btnDeleteReport() {
    m_report->removeChosen();
}

void m_window::btnExportScores() {
    m_trend->exportAllCsv();
}

// The report page is null until setUpWidgets has made it, so the test allows a call before that.
void m_window::stopDownload() {
    if (m_report) {
        m_report->stopDownload();
    }
}

void m_window::btnChangeUserName() {
    m_accounts->showRename();
}
void m_window::btnSaveUserName() {
    m_accounts->saveName();
}
void m_window::btnChangeUserPwd() {
    m_accounts->showPassword();
}
void m_window::btnBackup() {
    // The role is asked again when the action runs: the menu shows the session as it was when it
    // was opened.
    if (currentSession().administrator()) {
        m_backup->backUp();
    }
}
void m_window::btnRestore() {
    // Asked again as in btnBackup. A restore can end in restartNeeded, which closes this window
    // through the connection made in setUpWidgets.
    if (currentSession().administrator()) {
        m_backup->restore();
    }
}
void m_window::btnBackupFolder() {
    m_backup->editDailyFolder();
}
void m_window::btnTrashWin() {
    m_trash->show();
}
void m_window::btnSaveUserPwd() {
    m_accounts->savePassword();
}

// If the page is shown without an administrator logged in, keepOperatorOffAdminPages switches away
// from it again.
void m_window::btnAccountAdmin() {
    m_accountAdmin->open();
}
void m_window::btnAuditLog() {
    m_auditPage->open();
}

} // namespace tavlin
