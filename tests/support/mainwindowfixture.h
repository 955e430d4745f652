#pragma once
// The real main window in tests and benchmarks (programs that link the shell): the window on a
// working directory, without the login, and what its report page stored and shows.

#include "base/i18n.h"
#include "config/config.h"
#include "device/comthread.h"
#include "shell/catalogtranslator.h"
#include "shell/mainwindow.h"
#include "shell/patientpages.h"
#include "shell/reportpage.h"
#include "store/mysqlite.h"
#include "store/records.h"
#include "workingdir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTimer>

#include <memory>

namespace tavlin::test {

// A working directory with config.ini, the form font, the template, ./reports and ./log, and
// the English catalogs of the program directory. The database is closed before it goes.
inline std::unique_ptr<WorkingDir> reportWorkingDir() {
    auto dir = std::make_unique<WorkingDir>(
        QStringList{QStringLiteral("config.ini"), QStringLiteral("simsun.ttc"),
                    QStringLiteral("TAVLINTemplate.docx"), QStringLiteral("TAVLINTemplate_en.docx")},
        QStringList{QStringLiteral("reports"), QStringLiteral("log")});
    dir->atLeave([] { closeDB(); });
    useProgramCatalogs();
    return dir;
}

// The real main window on the working directory, without the login; its form texts through the
// catalog as in the program.
inline std::unique_ptr<m_window> openMainWindow(const ShellParts& parts = {}) {
    static const bool translated = [] {
        installCatalogTranslator(*QCoreApplication::instance());
        return true;
    }();
    Q_UNUSED(translated);
    auto window = std::make_unique<m_window>(parts);
    window->timer()->stop();
    // Offscreen there is no window manager to size the maximised window: a test sizes it.
    window->showNormal();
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
