#pragma once
// m_window: the main window. Its construction is the start of the program (after the lock);
// the page handlers live in patientpages.cpp, reportpage.cpp and accountpages.cpp.

#include "device/rawdata.h"
#include "ui_main.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

class QIntValidator;
class QMenu;
class QPushButton;
class QSplashScreen;
class QTimer;

namespace tavlin {

class ComThread;
class DocumentPrinter;
class DocumentView;
class PdfConverter;

// Indices of the pages of tabWidget.
enum Page : int {
    PageNew = 0,
    PageEdit = 1,
    PageDelete = 2,
    PageFind = 3,
    PageReport = 4,
    PagePreview = 5,
    PageDescription = 6,
    PageAbout = 7,
    PageAccountName = 8,
    PagePassword = 9,
};

// Size the description image is shown at: the available screen height less the title band,
// the header buttons and a margin, and the width in proportion, truncated. Nothing when the
// image or the room left is empty.
std::optional<QSize> descriptionImageSize(const QSize& image, int availableHeight);

// Screen point where a header menu opens: just below the button.
QPoint headerMenuPosition(const QPoint& buttonInWindow, int buttonHeight, const QPoint& windowOnScreen);

class m_window : public QDialog, public Ui_MainDialog {
    Q_OBJECT

public:
    // Builds and shows the window. Throws (std::exception) when the font, config.ini or the
    // database is unusable; the start-up then ends through the failure hook.
    m_window();
    ~m_window() override;

    m_window(const m_window&) = delete;
    m_window& operator=(const m_window&) = delete;

    // Shared state of the pages.
    QString curr_userid;    // current patient; empty while none
    QString curr_report_sn; // report chosen in the history list; empty while none
    // The last download worker started. Owned by the report page (reportpage.cpp decides
    // parent and deletion); a QPointer so a finished, deleted worker reads as null.
    // stopDownload() interrupts it and waits for it before the window or the process goes.
    QPointer<ComThread> device_thread;
    QStringList main_columns;   // headings of the patient list
    QStringList report_columns; // headings of the history list
    // The document view of page 5, made by initPreviewView() into verticalLayout_preview.
    QPointer<QWidget> axWidget_Preview;

    QTimer* timer = nullptr; // login timer
    int scheight = 0;        // available screen height, measured at the end of construction
    int scwidth = 0;
    QString strTitleStyle;
    QString strMenuStyle;
    QIntValidator* onlyInputNum = nullptr;
    QPointer<QMenu> menu_user;
    QPointer<QMenu> menu_report;
    QPointer<QMenu> menu_help;
    QPointer<QMenu> setup_menu;
    QString fontFamily; // first family of "simsun.ttc"

    // Patient list (patientpages.cpp): fills one list row from a result row.
    void addOneInfo(int row_num, const QVariantList& row);
    // History list (reportpage.cpp): fills one list row from a result row.
    void addReportInfo(int row_num, const QVariantList& row);

    // ---- report page (reportpage.cpp) ----
    // The patient a download was started for: its result is stored under this patient with
    // these details, whatever the list shows when the result arrives. Set while a download runs.
    struct DownloadPatient {
        QString userid;
        QStringList userinfo;
    };
    std::optional<DownloadPatient> pending_download;
    // The userid whose record the report page's boxes hold; empty when the page could not load it.
    QString report_page_userid;
    // Makes the download worker (parent given); the real serial ports unless a test replaces it.
    std::function<ComThread*(QObject* parent)> makeDownloadWorker;
    QPointer<PdfConverter> pdfConverter; // PDFs of report documents for preview and printing
    QPointer<DocumentView> documentView; // the view in verticalLayout_preview (= axWidget_Preview)
    QPointer<DocumentPrinter> printer;   // where btnPrintReport sends a document
    // Replaces the printer; the window takes `replacement` over.
    void setPrinter(DocumentPrinter* replacement);
    // ---- end of report page ----

public slots:
    // Start-up and lifetime.
    void timerHandler();
    void btnQuit();
    void btnQuitSystem();

    // Header menus and the window's own pages.
    void btnManageMenu();
    void btnReportMenu();
    void btnHelpMenu();
    void btnSetupMenu();
    void btnReportComment();
    void btnAbout();

    // Patient list and patient pages 0 to 3 (patientpages.cpp).
    void btnQuery();
    void clkTableClieked(int row, int column);
    void btnNewUser();
    void beforeQuery1();
    void btnUserInfoNewSave();
    void btnDispUser();
    void btnEditUser();
    void beforeQuery();
    void btnUserInfoEditSave();
    void btnDeleteUser();
    void btnQueryWin();
    void btnUserInfoQuery();

    // Report page 4 and preview page 5 (reportpage.cpp).
    void btnReportWin();
    void initHistoryReportTable();
    void clkHistoryTableClieked(int row, int column);
    void btnReadNewReport();
    void sglReadFinished(int flag, tavlin::RawData data);
    void btnPreviewReport();
    void btnPrintReport();
    void btnDeleteReport();
    // Interrupts a running download and waits for its thread; nothing is stored from it.
    // Run when the application is about to quit and when the window goes.
    void stopDownload();

    // Account pages 8 and 9 (accountpages.cpp).
    void btnChangeUserName();
    void btnSaveUserName();
    void btnChangeUserPwd();
    void btnSaveUserPwd();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Construction steps, in their order.
    void buildForm();
    void applyStyles();
    void connectHeaderButtons();
    void setUpWidgets();
    void setUpPatientList();
    void setUpHistoryList();
    void connectReportButtons();
    void setDateLocales();
    void connectSaveButtons();
    void connectBackButtons();
    // Report page (reportpage.cpp): makes axWidget_Preview and adds it to verticalLayout_preview.
    void initPreviewView();
    // ---- report page (reportpage.cpp) ----
    void setReportBusy(bool busy);
    void clearReportPatient();
    bool fillReportPatient(const QString& userid);
    // ---- end of report page ----
    void startLoginTimer();
    void measureScreen();

    void popUpMenu(QPointer<QMenu>& field, QPushButton* button,
                   std::initializer_list<std::pair<QString, void (m_window::*)()>> entries);
    void fitToScreen();
    [[nodiscard]] int availableScreenHeight() const;
};

} // namespace tavlin
