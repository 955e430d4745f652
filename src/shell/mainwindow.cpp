#include "shell/mainwindow.h"

#include "base/failure.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config.h"
#include "forms/formsetup.h"
#include "shell/appearance.h"
#include "shell/login.h"
#include "store/mysqlite.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QIntValidator>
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

constexpr int kTitleBandHeight = 100;
constexpr int kHeaderButtonsHeight = 40;
constexpr int kDescriptionMargin = 120;

std::unique_ptr<QSplashScreen> showSplash() {
    auto splash = std::make_unique<QSplashScreen>(QPixmap(_("start.png")));
    splash->show();
    QCoreApplication::processEvents();
    return splash;
}

void printLine(const QString& text) {
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

std::optional<QSize> descriptionImageSize(const QSize& image, int availableHeight) {
    const int height = availableHeight - kTitleBandHeight - kHeaderButtonsHeight - kDescriptionMargin;
    if (image.width() <= 0 || image.height() <= 0 || height <= 0) {
        return std::nullopt;
    }
    const qint64 width = static_cast<qint64>(image.width()) * height / image.height();
    return QSize(static_cast<int>(width), height);
}

QPoint headerMenuPosition(const QPoint& buttonInWindow, int buttonHeight, const QPoint& windowOnScreen) {
    return {buttonInWindow.x() + windowOnScreen.x() + 2,
            buttonInWindow.y() + windowOnScreen.y() + buttonHeight + 30};
}

m_window::m_window() : QDialog(nullptr) {
    const auto splash = showSplash();
    buildForm();
    setWindowTitle(_("TAVLIN数据管理系统"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    applyStyles();

    // The configuration before the database: a start that fails here leaves no info.sqlite.
    if (const ConfigResult config = loadConfigFile(); !config.ok) {
        throw TracedError(fmt("Load config.ini failed: {0}", config.error));
    }
    connectHeaderButtons();
    curr_userid.clear();
    // The store config.ini chooses: info.sqlite, or the clinic's server.
    const DatabaseConfig database = databaseConfig();
    if (const StoreOpen opened = openStore(
            database,
            [] { return configValue(QStringLiteral("Account"), QStringLiteral("InitialPassword")); });
        !opened.ok) {
        throw TracedError(
            fmt("Open database {0} failed: {1}",
                database.driver == DatabaseConfig::Driver::Sqlite ? database.path : QStringLiteral("server"),
                opened.error));
    }
    setUpWidgets();

    setWindowIcon(QIcon(QStringLiteral("main.ico")));
    showMaximized();
    startLoginTimer();
    measureScreen();
    splash->close();
}

m_window::~m_window() {
    stopDownload();
}

void m_window::buildForm() {
    fontFamily = requireFormFont();
    setupUi(this);
    forms::applyNameValidators(*this, this);
    setFont(QFont(fontFamily, 14));
    label_title->setFont(QFont(fontFamily, 24));
}

void m_window::applyStyles() {
    setStyleSheet(themeStyleSheet());
    strTitleStyle =
        QStringLiteral("QLabel{background-color: steelblue;color: white;font-weight: bold;font: 42pt}");
    strMenuStyle = QStringLiteral("QMenu{background-color: white;color: steelblue;font: 14pt;}");
    label_title->setStyleSheet(strTitleStyle);
}

void m_window::connectHeaderButtons() {
    connect(pushButton_Main_Manage, &QPushButton::clicked, this, &m_window::btnManageMenu);
    connect(pushButton_Main_Report, &QPushButton::clicked, this, &m_window::btnReportMenu);
    connect(pushButton_Main_Help, &QPushButton::clicked, this, &m_window::btnHelpMenu);
    connect(pushButton_Main_Setup, &QPushButton::clicked, this, &m_window::btnSetupMenu);
    connect(pushButton_Main_New, &QPushButton::clicked, this, &m_window::btnNewUser);
    connect(pushButton_Main_Delete, &QPushButton::clicked, this, &m_window::btnDeleteUser);
    connect(pushButton_Main_Query, &QPushButton::clicked, this, &m_window::btnQuery);
    connect(pushButton_Main_Exit, &QPushButton::clicked, this, &m_window::btnQuit);
}

void m_window::setUpWidgets() {
    lineEdit_account->setEnabled(false);
    setUpPatientList();
    setUpHistoryList();
    connectReportButtons();
    setDateLocales();
    connectSaveButtons();
    onlyInputNum = new QIntValidator(1, 120, this);
    lineEdit_Info_Age->setValidator(onlyInputNum);
    lineEdit_Info_Age_2->setValidator(onlyInputNum);
    connect(pushButton_Query_Query, &QPushButton::clicked, this, &m_window::btnUserInfoQuery);
    tabWidget->tabBar()->hide();
    tabWidget->setCurrentIndex(PageNew);
    connectBackButtons();
    initPreviewView();
    connect(pushButton_Preview_Print, &QPushButton::clicked, this, &m_window::btnPrintReport);
}

void m_window::setUpPatientList() {
    main_columns = QStringList{_("ID号"), _("姓名"), _("性别")};
    tableWidget->setColumnCount(static_cast<int>(main_columns.size()));
    tableWidget->setHorizontalHeaderLabels(main_columns);
    QHeaderView* header = tableWidget->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    for (int column = 0; column < main_columns.size(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->verticalHeader()->setVisible(false);
    tableWidget->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    const QFont font(fontFamily, 14);
    tableWidget->setFont(font);
    header->setFont(font);
    connect(tableWidget, &QTableWidget::doubleClicked, this, &m_window::btnDispUser);
    connect(tableWidget, &QTableWidget::cellPressed, this, &m_window::clkTableClieked);
}

void m_window::setUpHistoryList() {
    report_columns = QStringList{_("序号"), _("报告编号"), _("读取时间"), _("评估方案"), _("评估成绩")};
    tableWidget_History->setColumnCount(static_cast<int>(report_columns.size()));
    tableWidget_History->setHorizontalHeaderLabels(report_columns);
    tableWidget_History->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tableWidget_History->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget_History->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidget_History->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget_History->verticalHeader()->setVisible(false);
    const QFont font(fontFamily, 14);
    tableWidget_History->setFont(font);
    tableWidget_History->horizontalHeader()->setFont(font);
    curr_report_sn.clear();
    connect(tableWidget_History, &QTableWidget::cellPressed, this, &m_window::clkHistoryTableClieked);
}

void m_window::connectReportButtons() {
    connect(pushButton_Report_Read, &QPushButton::clicked, this, &m_window::btnReadNewReport);
    connect(pushButton_Report_Preview, &QPushButton::clicked, this, &m_window::btnPreviewReport);
    connect(pushButton_Report_Delete, &QPushButton::clicked, this, &m_window::btnDeleteReport);
}

void m_window::setDateLocales() {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (QDateEdit* edit : {dateEdit_Info_CheckDate, dateEdit_Info_CheckDate_2, dateEdit_Info_CheckDate_3,
                            dateEdit_Info_CheckDate_5, dateEdit_Info_Deliver, dateEdit_Info_Deliver_2,
                            dateEdit_Info_Deliver_3, dateEdit_Info_Deliver_5}) {
        edit->setLocale(english);
    }
}

void m_window::connectSaveButtons() {
    // The form connected the pre-checks (beforeQuery1, beforeQuery) first; they run before these.
    connect(pushButton_New_Save, &QPushButton::clicked, this, &m_window::btnUserInfoNewSave);
    connect(pushButton_Edit_Save, &QPushButton::clicked, this, &m_window::btnUserInfoEditSave);
    connect(pushButton_Name_Save, &QPushButton::clicked, this, &m_window::btnSaveUserName);
    connect(pushButton_Password_Save, &QPushButton::clicked, this, &m_window::btnSaveUserPwd);
}

void m_window::connectBackButtons() {
    for (QPushButton* back :
         {pushButton_New_Quit, pushButton_Edit_Quit, pushButton_Query_Quit, pushButton_Report_Quit,
          pushButton_Preview_Quit, pushButton_Name_Quit, pushButton_Password_Quit}) {
        connect(back, &QPushButton::clicked, this, &m_window::btnNewUser);
    }
}

void m_window::startLoginTimer() {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &m_window::timerHandler);
    timer->start(100);
}

void m_window::measureScreen() {
    const QScreen* current = screen();
    const QRect available = current != nullptr ? current->availableGeometry() : QRect();
    scheight = available.height();
    scwidth = available.width();
}

int m_window::availableScreenHeight() const {
    const QScreen* current = screen();
    return current != nullptr ? current->availableGeometry().height() : 0;
}

void m_window::timerHandler() {
    timer->stop();
    // Measuring hook of the start-up benchmark: report that the login step was reached, and end.
    if (qEnvironmentVariableIsSet("TAVLIN_STARTUP_PROBE")) {
        printLine(QStringLiteral("login step reached"));
        btnQuitSystem();
        return;
    }
    if (const std::optional<QString> account = runLogin(this)) {
        lineEdit_account->setText(*account);
        btnQuery();
    } else {
        btnQuitSystem();
    }
}

void m_window::btnQuit() {
    printLine(QStringLiteral("close main window now ..."));
    const auto answer = QMessageBox::question(this, _("退出"), _("确定要退出吗？"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        btnQuitSystem();
    }
}

void m_window::btnQuitSystem() {
    QCoreApplication::quit();
}

void m_window::popUpMenu(QPointer<QMenu>& field, QPushButton* button,
                         std::initializer_list<std::pair<QString, void (m_window::*)()>> entries) {
    // A fresh menu at every press; the one before is no longer needed.
    if (field) {
        field->deleteLater();
    }
    field = new QMenu(this);
    for (const auto& [text, handler] : entries) {
        field->addAction(text, this, handler);
    }
    field->setStyleSheet(strMenuStyle);
    field->popup(headerMenuPosition(button->mapTo(this, QPoint(0, 0)), button->height(), pos()));
}

void m_window::btnManageMenu() {
    popUpMenu(menu_user, pushButton_Main_Manage,
              {{_("新 建"), &m_window::btnNewUser},
               {_("编 辑"), &m_window::btnEditUser},
               {_("删 除"), &m_window::btnDeleteUser},
               {_("查 找"), &m_window::btnQueryWin}});
}

void m_window::btnReportMenu() {
    popUpMenu(menu_report, pushButton_Main_Report, {{_("肌电评估"), &m_window::btnReportWin}});
}

void m_window::btnHelpMenu() {
    popUpMenu(menu_help, pushButton_Main_Help,
              {{_("报告说明"), &m_window::btnReportComment}, {_("关于系统"), &m_window::btnAbout}});
}

void m_window::btnSetupMenu() {
    popUpMenu(
        setup_menu, pushButton_Main_Setup,
        {{_("修改用户名"), &m_window::btnChangeUserName}, {_("修改密码"), &m_window::btnChangeUserPwd}});
}

void m_window::btnReportComment() {
    tabWidget->setCurrentIndex(PageDescription);
    const QString path = _("./description.png");
    QImage image;
    if (!image.load(path, "PNG")) {
        TLOG_ERROR(fmt("Read description image {0} failed", path));
        return;
    }
    const std::optional<QSize> size = descriptionImageSize(image.size(), scheight);
    if (!size) {
        TLOG_ERROR(
            fmt("Description image {0} cannot be fitted into height {1}", path, QString::number(scheight)));
        return;
    }
    label_preview_readme_png->setScaledContents(true);
    label_preview_readme_png->setAlignment(Qt::AlignCenter);
    label_preview_readme_png->setMaximumHeight(size->height());
    label_preview_readme_png->setMaximumWidth(size->width());
    label_preview_readme_png->setPixmap(QPixmap::fromImage(image));
}

void m_window::btnAbout() {
    tabWidget->setCurrentIndex(PageAbout);
}

void m_window::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        fitToScreen();
    }
}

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
    if (available > 0 && frameHeight > available) {
        resize(client.width(), client.height() - (frameHeight - available));
    }
}

} // namespace tavlin
