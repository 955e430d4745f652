#pragma once
// m_window: the main window. Its construction is the start of the program (after the lock).
// It holds the form, the header menus and the pages; each page's state and logic is an object
// of its own (patientpages.h, reportpage.h, accountpages.h). The handlers named here are the
// program's fixed names and forward to the page that owns them.

#include "base/failure.h"
#include "device/rawdata.h"
#include "shell/pages.h"
#include "shell/shellparts.h"
#include "ui_main.h"

#include <QDialog>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

class QPushButton;
class QTimer;

namespace tavlin {

class AccountAdminPage;
class Clock;
class AccountPages;

// The clinic's server could not be reached while the window was built: the start ends with a
// notice naming the server and the cause.
class ServerUnreachable : public TracedError {
public:
    using TracedError::TracedError;
};

// The store's schema stopped the start (newer than this program, or older and not this
// workstation's to update): the start ends with the operator's message, already translated.
class SchemaRefused : public TracedError {
public:
    using TracedError::TracedError;
};

class BackupPage;
class TrashPage;
class AuditPage;
class ComThread;
class PatientPages;
class ReportPage;
class TrendPage;

// Size the description image is shown at: the available screen height less the title band,
// the header buttons and a margin, and the width in proportion, truncated. With a page width
// (above 0) narrower than that, the image is made smaller to fit it, in proportion too.
// Nothing when the image or the room left is empty.
std::optional<QSize> descriptionImageSize(const QSize& image, int availableHeight, int pageWidth = 0);

// Screen point where a header menu opens: just below the button.
QPoint headerMenuPosition(const QPoint& buttonInWindow, int buttonHeight, const QPoint& windowOnScreen);

class m_window : public QDialog {
    Q_OBJECT

public:
    // Builds and shows the window. Throws (std::exception) when the font, config.ini or the
    // database is unusable; the start-up then ends through the failure hook. `parts` are the
    // pages' outside parts; left empty, the real ones.
    explicit m_window(const ShellParts& parts = {});
    ~m_window() override;

    m_window(const m_window&) = delete;
    m_window& operator=(const m_window&) = delete;

    // The form's widgets, found by their object names.
    [[nodiscard]] Ui_MainDialog& form() { return *m_form; }
    [[nodiscard]] const Ui_MainDialog& form() const { return *m_form; }

    // The pages.
    [[nodiscard]] PatientPages& patientPages() { return *m_patients; }
    [[nodiscard]] ReportPage& reportPage() { return *m_report; }
    [[nodiscard]] AccountPages& accountPages() { return *m_accounts; }
    [[nodiscard]] TrendPage& trendPage() { return *m_trend; }
    [[nodiscard]] BackupPage& backupPage() { return *m_backup; }
    [[nodiscard]] TrashPage& trashPage() { return *m_trash; }
    [[nodiscard]] AccountAdminPage& accountAdminPage() { return *m_accountAdmin; }
    [[nodiscard]] AuditPage& auditPage() { return *m_auditPage; }

    // The pages' shared state, read through the pages that own it.
    [[nodiscard]] QString curr_userid() const;       // current patient; empty while none
    [[nodiscard]] QString curr_report_sn() const;    // report chosen in the history list; empty while none
    [[nodiscard]] ComThread* device_thread() const;  // the last download worker, null once gone
    [[nodiscard]] QWidget* axWidget_Preview() const; // the document view of page 5

    // Fill one list row from a result row.
    void addOneInfo(int row_num, const QVariantList& row);
    void addReportInfo(int row_num, const QVariantList& row);

    // The window's own parts: login timer, available screen size (measured at the end of
    // construction), styles, the header menus last popped up, the form's font family.
    [[nodiscard]] QTimer* timer() const { return m_timer; }
    [[nodiscard]] int scheight() const { return m_scheight; }
    [[nodiscard]] int scwidth() const { return m_scwidth; }
    [[nodiscard]] const QString& strTitleStyle() const { return m_strTitleStyle; }
    [[nodiscard]] const QString& strMenuStyle() const { return m_strMenuStyle; }
    [[nodiscard]] QMenu* menu_user() const { return m_menuUser; }
    [[nodiscard]] QMenu* menu_report() const { return m_menuReport; }
    [[nodiscard]] QMenu* menu_help() const { return m_menuHelp; }
    [[nodiscard]] QMenu* setup_menu() const { return m_setupMenu; }
    [[nodiscard]] const QString& fontFamily() const { return m_fontFamily; }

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
    void btnUserGuide();
    void btnReportComment();
    void btnAbout();

    // Patient list and patient pages 0 to 3.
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

    // Report page 4 and preview page 5.
    void btnReportWin();
    void initHistoryReportTable();
    void clkHistoryTableClieked(int row, int column);
    void btnReadNewReport();
    void sglReadFinished(int flag, tavlin::RawData data);
    void btnPreviewReport();
    void btnPrintReport();
    void btnDeleteReport();
    void btnExportScores(); // every patient's scores as CSV
    // Interrupts a running download and waits for its thread; nothing is stored from it.
    // Run when the application is about to quit and when the window goes.
    void stopDownload();

    // Account pages 8 and 9.
    void btnChangeUserName();
    void btnSaveUserName();
    void btnChangeUserPwd();
    void btnBackup();
    void btnRestore();
    void btnBackupFolder(); // administrators: the daily backup folder
    void btnTrashWin();
    void btnSaveUserPwd();

    // Administrators only: account administration and the audit trail.
    void btnAccountAdmin();
    void btnAuditLog();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Construction steps, in their order.
    void buildForm();
    void applyStyles();
    void connectHeaderButtons();
    void setUpWidgets(const ShellParts& parts);
    void setUpAdminPages(Clock& clock);
    void guardAdminPages();
    [[nodiscard]] bool adminPage(int index) const;
    void keepOperatorOffAdminPages(int index);
    void connectListsAndReportButtons();
    void setDateLocales();
    void connectSaveButtons();
    void connectBackButtons();
    void startLoginTimer();
    void tellBrokenAuditTrail();
    void measureScreen();

    void popUpMenu(QPointer<QMenu>& field, QPushButton* button,
                   std::initializer_list<std::pair<QString, void (m_window::*)()>> entries);
    void fitToScreen();
    [[nodiscard]] int availableScreenHeight() const;

    std::unique_ptr<Ui_MainDialog> m_form;
    QTimer* m_timer = nullptr;
    int m_scheight = 0;
    int m_scwidth = 0;
    QString m_strTitleStyle;
    QString m_strMenuStyle;
    QPointer<QMenu> m_menuUser;
    QPointer<QMenu> m_menuReport;
    QPointer<QMenu> m_menuHelp;
    QPointer<QMenu> m_setupMenu;
    QString m_fontFamily;
    bool m_quitting = false;   // the program is ending: a close no longer asks
    int m_lastAllowedPage = 0; // where an operator sent to an administrators' page goes back to
    // Destroyed before the window's widgets, which they still touch on the way out (they are
    // the window's children too, and leave its list of children as they go).
    std::unique_ptr<PatientPages> m_patients;
    std::unique_ptr<ReportPage> m_report;
    std::unique_ptr<AccountPages> m_accounts;
    std::unique_ptr<TrendPage> m_trend;
    std::unique_ptr<BackupPage> m_backup;
    std::unique_ptr<TrashPage> m_trash;
    std::unique_ptr<AccountAdminPage> m_accountAdmin;
    std::unique_ptr<AuditPage> m_auditPage;
};

} // namespace tavlin
