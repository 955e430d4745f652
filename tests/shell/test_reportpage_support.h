#pragma once
// The report page's test bench: a temporary working directory laid out as the program expects
// it, the real main window on it, and a catcher that answers the modal boxes and remembers them.

#include "base/i18n.h"
#include "base/log.h"
#include "base/mocatalog.h"
#include "config/config.h"
#include "device/comthread.h"
#include "shell/catalogtranslator.h"
#include "shell/mainwindow.h"
#include "shell/patientpages.h"
#include "shell/reportpage.h"
#include "shell/tipwindow.h"
#include "store/mysqlite.h"
#include "store/records.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <mutex>

namespace tavlin::test {

// A modal box as the user saw it.
struct Box {
    QMessageBox::Icon icon = QMessageBox::NoIcon; // NoIcon for the confirmation dialog
    QString title;
    QString text;
    bool operator==(const Box& other) const {
        return icon == other.icon && title == other.title && text == other.text;
    }
};

inline Box warningBox(const QString& text, const QString& title = _("提示")) {
    return {QMessageBox::Warning, title, text};
}
inline Box informationBox(const QString& text) {
    return {QMessageBox::Information, _("提示"), text};
}

inline char* toString(const Box& box) {
    return qstrdup(QStringLiteral("[%1] %2: %3").arg(box.icon).arg(box.title, box.text).toUtf8().constData());
}

// Presses OK on every message box, and OK or Cancel on the confirmation dialog, as they come.
class BoxCatcher : public QObject {
public:
    BoxCatcher() {
        connect(&m_timer, &QTimer::timeout, this, &BoxCatcher::answer);
        m_timer.start(10);
    }
    bool acceptConfirmation = true;
    QList<Box> boxes;

    QList<Box> take() { return std::exchange(boxes, {}); }

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << Box{box->icon(), box->windowTitle(), box->text()};
            box->button(QMessageBox::Ok)->click();
        } else if (auto* tip = qobject_cast<TipWindow*>(modal)) {
            boxes << Box{QMessageBox::NoIcon, tip->windowTitle(), tip->label_tips->text()};
            acceptConfirmation ? tip->btnOK() : tip->btnCancel();
        }
    }
    QTimer m_timer;
};

// Errors written to the log while it lives.
class LoggedErrors {
public:
    LoggedErrors() {
        log::setSink([this](log::Level level, const QString& entry) {
            if (level >= log::Level::Error) {
                const std::lock_guard lock(m_mutex);
                m_entries << entry;
            }
        });
    }
    ~LoggedErrors() { log::setSink({}); }
    LoggedErrors(const LoggedErrors&) = delete;
    LoggedErrors& operator=(const LoggedErrors&) = delete;
    QStringList entries() {
        const std::lock_guard lock(m_mutex);
        return m_entries;
    }
    void clear() {
        const std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    std::mutex m_mutex;
    QStringList m_entries;
};

// The English catalogs of the program directory, as the program loads them.
inline void useProgramCatalogs() {
    setCatalog(loadCatalogs(QStringLiteral(TAVLIN_APP_DIR), QStringLiteral("tavlin")).catalog);
}

// A working directory with config.ini, the form font, the template, ./reports and ./log; the
// English catalogs of the program directory. The process works in it while the object lives.
class WorkingDir {
public:
    WorkingDir() : m_previous(QDir::currentPath()) {
        const QDir app(QStringLiteral(TAVLIN_APP_DIR));
        for (const char* name : {"config.ini", "simsun.ttc", "TAVLINTemplate.docx"}) {
            QFile::copy(app.filePath(QString::fromLatin1(name)), m_dir.filePath(QString::fromLatin1(name)));
        }
        QDir(m_dir.path()).mkpath(QStringLiteral("reports"));
        QDir(m_dir.path()).mkpath(QStringLiteral("log"));
        QDir::setCurrent(m_dir.path());
        useProgramCatalogs();
    }
    ~WorkingDir() {
        closeDB();
        QDir::setCurrent(m_previous);
    }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString file(const QString& name) const { return m_dir.filePath(name); }
    [[nodiscard]] bool valid() const { return m_dir.isValid(); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

// The real main window on the working directory, without the login; its form texts through the
// catalog as in the program.
inline std::unique_ptr<m_window> openMainWindow(const ShellParts& parts = {}) {
    static const bool translated = [] {
        installCatalogTranslator(*QCoreApplication::instance());
        return true;
    }();
    Q_UNUSED(translated);
    auto window = std::make_unique<m_window>(parts);
    window->timer->stop();
    return window;
}

inline Patient samplePatient(const QString& userid, const QString& name) {
    return {userid,
            name,
            patientSex(),
            QStringLiteral("29"),
            QStringLiteral("2023/05/07"),
            QStringLiteral("2023/03/01"),
            QStringLiteral("note"),
            QStringLiteral("other")};
}

// The report rows of the database: userid, sn, reportdate, filepath, project, score.
inline QList<QStringList> reportRows() {
    QList<QStringList> rows;
    std::optional<ResultSet> result = selectTable(
        QStringLiteral("SELECT userid, sn, reportdate, filepath, project, score FROM report ORDER BY id"));
    while (result && result->next() == ResultSet::Read::Row) {
        QStringList row;
        for (const QVariant& value : result->row()) {
            row << value.toString();
        }
        rows << row;
    }
    return rows;
}

// With TAVLIN_SCREENSHOT_DIR set, the window as shown is saved there under `name`.
inline bool saveScreenshot(QWidget& window, const QString& name) {
    const QString dir = qEnvironmentVariable("TAVLIN_SCREENSHOT_DIR");
    return dir.isEmpty() || window.grab().save(QDir(dir).filePath(name));
}

inline QStringList historyRow(const m_window& w, int row) {
    QStringList cells;
    for (int column = 0; column < w.form().tableWidget_History->columnCount(); ++column) {
        const QTableWidgetItem* item = w.form().tableWidget_History->item(row, column);
        cells << (item ? item->text() : QString());
    }
    return cells;
}

} // namespace tavlin::test

Q_DECLARE_METATYPE(tavlin::test::Box)
