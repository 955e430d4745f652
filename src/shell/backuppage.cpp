#include "shell/backuppage.h"

#include "base/clock.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config.h"
#include "config/localsettings.h"
#include "shell/pagemessages.h"
#include "shell/session.h"
#include "store/audit.h"
#include "store/backup.h"
#include "store/mysqlite.h"
#include "ui_backupsettings.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace tavlin {
namespace {

QString chooseFolder(QWidget* parent) {
    return QFileDialog::getExistingDirectory(parent, _("选择备份保存的文件夹"));
}

QString chooseArchive(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, _("选择要恢复的备份"), QString(),
                                        QStringLiteral("%1 (tavlin-backup-*.zip)").arg(_("备份文件")));
}

// Waits with the busy cursor while `work` runs (a backup of many reports takes a while).
template <typename Work> auto busy(Work work) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto result = work();
    QGuiApplication::restoreOverrideCursor();
    return result;
}

// The restore replaced the database the entry would have gone to, and that one now lies aside.
// The entry goes into the restored data, the data the program goes on with, so the store is
// opened on it for this one entry and closed again before the restart.
void auditRestore(const QString& archive) {
    if (!openStore(databaseConfig(), {}).ok) {
        TLOG_ERROR(
            fmt("The restore from {0} is not in the audit trail: the restored data did not open", archive));
        return;
    }
    audit(Action::Restore, {}, {}, QFileInfo(archive).fileName());
    closeDB();
}

} // namespace

BackupPage::BackupPage(QWidget& window, Clock& clock, QObject* parent)
    : QObject(parent), m_window(window), m_clock(clock), m_chooseFolder(chooseFolder),
      m_chooseArchive(chooseArchive) {}

void BackupPage::backUp() {
    if (onServer()) {
        warn(&m_window, _("数据保存在数据库服务器上，请在服务器上备份（pg_dump）。"));
        return;
    }
    const QString folder = m_chooseFolder(&m_window);
    if (folder.isEmpty()) {
        return;
    }
    const BackupResult made = busy([&] { return makeBackup(folder, m_clock.now()); });
    if (!made.ok) {
        TLOG_ERROR(fmt("Backup failed: {0}", made.error));
        warn(&m_window, _("备份失败!"));
        return;
    }
    TLOG_WARNING(fmt("Backup {0} made and checked", made.archive));
    audit(Action::Backup, {}, {}, QFileInfo(made.archive).fileName());
    emit backupMade(made.archive);
    QString text = _("备份完成并已校验:") + QLatin1Char('\n') + made.archive;
    if (!made.missing.isEmpty()) {
        text += QLatin1Char('\n') + _("缺少的报告文件:") + QLatin1Char(' ') +
                made.missing.join(QStringLiteral(", "));
    }
    inform(&m_window, text);
}

void BackupPage::restore() {
    if (onServer()) {
        warn(&m_window, _("数据保存在数据库服务器上，请在服务器上恢复（pg_restore）。"));
        return;
    }
    const QString archive = m_chooseArchive(&m_window);
    if (archive.isEmpty()) {
        return;
    }
    if (!confirmed(
            _("用备份替换当前的全部数据? 当前数据会另存到 restored-aside 文件夹, 程序随后重新启动。"))) {
        return;
    }
    const RestoreResult restored =
        busy([&] { return restoreBackup(archive, m_clock.now(), databaseConfig().path); });
    if (!restored.ok) {
        TLOG_ERROR(fmt("Restore from {0} failed: {1}", archive, restored.error));
        // The store was closed only once the archive checked; it opens again on the old data.
        if (!isDBOpen() && !openStore(databaseConfig(), {}).ok) {
            // No window may go on without its store: the next start settles what is left.
            TLOG_ERROR(QStringLiteral("The database could not be opened again after a failed restore"));
            warn(&m_window, _("恢复失败, 数据库无法重新打开, 程序将重新启动。"));
            emit restartNeeded();
            return;
        }
        warn(&m_window, _("恢复失败, 当前数据没有改变。"));
        return;
    }
    auditRestore(archive);
    emit dataRestored(archive, restored.asideFolder);
    inform(&m_window, _("恢复完成, 程序将重新启动。"));
    emit restartNeeded();
}

namespace {

QString folderSourceText(const BackupFolder& folder) {
    switch (folder.source) {
    case BackupFolder::Source::Page:
        return _("这是在本页选择的文件夹。");
    case BackupFolder::Source::Config:
        return _("这是 config.ini 中设置的文件夹。");
    case BackupFolder::Source::Default:
        break;
    }
    return _("这是默认的文件夹（工作文件夹中的 backup）。");
}

// A folder the backups can go to: made when missing, and writable.
bool usableFolder(const QString& folder) {
    return QDir().mkpath(folder) && QFileInfo(folder).isDir() && QFileInfo(folder).isWritable();
}

} // namespace

void BackupPage::editDailyFolder() {
    if (!currentSession().administrator()) {
        return;
    }
    if (onServer()) {
        warn(&m_window, _("数据保存在数据库服务器上，请在服务器上备份（pg_dump）。"));
        return;
    }
    QDialog dialog(&m_window);
    Ui_Dialog_BackupSettings form;
    form.setupUi(&dialog);
    const BackupFolder current = dailyBackupFolder();
    const QString byDefault = configuredBackupFolder().path;
    form.lineEdit_BackupSettings_Folder->setText(QDir::toNativeSeparators(current.path));
    form.label_BackupSettings_Source->setText(folderSourceText(current));
    connect(form.pushButton_BackupSettings_Choose, &QPushButton::clicked, &dialog, [&] {
        const QString chosen = m_chooseFolder(&dialog);
        if (!chosen.isEmpty()) {
            form.lineEdit_BackupSettings_Folder->setText(QDir::toNativeSeparators(chosen));
        }
    });
    connect(form.pushButton_BackupSettings_Default, &QPushButton::clicked, &dialog,
            [&] { form.lineEdit_BackupSettings_Folder->setText(QDir::toNativeSeparators(byDefault)); });
    connect(form.pushButton_BackupSettings_Save, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(form.pushButton_BackupSettings_Cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const QString typed = QDir::cleanPath(QDir::current().absoluteFilePath(
        QDir::fromNativeSeparators(form.lineEdit_BackupSettings_Folder->text().trimmed())));
    if (form.lineEdit_BackupSettings_Folder->text().trimmed().isEmpty() || !usableFolder(typed)) {
        TLOG_WARNING(fmt("Daily backup folder {0} refused: it cannot be made or written", typed));
        warn(&m_window, _("该文件夹无法创建或写入, 设置没有改变。"));
        return;
    }
    // The default folder again is no choice of its own: config.ini decides once more.
    QString error;
    if (!setChosenBackupFolder(typed == byDefault ? QString() : typed, &error)) {
        TLOG_ERROR(fmt("Daily backup folder not kept: {0}", error));
        warn(&m_window, _("备份设置没有保存!"));
        return;
    }
    const BackupFolder now = dailyBackupFolder();
    TLOG_WARNING(fmt("Daily backups go to {0}", now.path));
    // What an interrupted backup left there goes now, not at the next backup.
    removeBackupLeftovers(now.path);
    inform(&m_window, _("每日备份将保存到:") + QLatin1Char('\n') + QDir::toNativeSeparators(now.path));
}

void BackupPage::dailyBackup() {
    if (onServer()) {
        return;
    }
    const BackupResult made = busy([&] { return backupIfDue(m_clock.now(), backupsKept()); });
    if (!made.ok) {
        TLOG_ERROR(fmt("Daily backup failed: {0}", made.error));
        warn(&m_window, _("今日的自动备份失败!"));
    } else if (!made.archive.isEmpty()) {
        audit(Action::Backup, {}, {}, QStringLiteral("daily ") + QFileInfo(made.archive).fileName());
        emit backupMade(made.archive);
    }
}

} // namespace tavlin
