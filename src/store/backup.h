#pragma once
// Backup and restore of the file store: one dated zip archive holding a consistent copy of
// info.sqlite (SQLite's online backup of the open connection), every report document the copy
// names and a manifest (row count of every table, size and SHA-256 of every document). An
// archive is checked against its manifest after it is written and before it is restored.
// The server store is backed up by the server's own tools (pg_dump): both refuse there.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tavlin {

inline constexpr char BACKUP_DIR[] = "backup";
inline constexpr char RESTORED_ASIDE_DIR[] = "restored-aside";
inline constexpr int DEFAULT_BACKUPS_KEPT = 14;

struct BackupResult {
    bool ok = false;
    QString archive;     // absolute path of the archive written
    QString error;       // for the log and the operator
    int documents = 0;   // documents in the archive
    QStringList missing; // documents a row names that were not there to copy
};

// "tavlin-backup-YYYYMMDD-HHMMSS.zip" of `time`.
QString backupArchiveName(const QDateTime& time);

// Writes the archive of the open store into `folder` and verifies it; a failed or unverified
// archive is removed, never left under its final name.
BackupResult makeBackup(const QString& folder, const QDateTime& time);

// At the first call of a day (no archive of that date in `folder` yet; empty: the
// dailyBackupFolder): a backup into it, then only the newest `keep` archives are kept. `ok`
// with an empty archive when none was due.
BackupResult backupIfDue(const QDateTime& now, int keep, const QString& folder = {});

// Where a daily backup goes, as an absolute path, and what chose it.
struct BackupFolder {
    enum class Source { Page, Config, Default };
    QString path;
    Source source = Source::Default;
};
// config.ini [Backup] Folder, else ./backup: the folder while none is chosen on the page.
BackupFolder configuredBackupFolder();
// The folder chosen on the backup page (settings.ini), else config.ini [Backup] Folder, else
// ./backup; a relative path is taken from the working directory. A setting that cannot be
// read is logged and passed over.
BackupFolder dailyBackupFolder();

// Removes what killed backups left in `folder`: hidden ".tavlin-backup-XXXXXX" folders (the
// database copy and the archive in the making) whose owner no longer runs, each logged. The
// names removed.
QStringList removeBackupLeftovers(const QString& folder);

// The number of daily archives to keep: config.ini [Backup] Keep, a whole number from 1.
int backupsKept();

struct ArchiveCheck {
    bool ok = false;
    QString error;
    int documents = 0;
};

// Unpacks `archive` into the empty folder `into` and checks it: the database's integrity, the
// row counts and every document's bytes against the manifest; names outside reports/ refused.
ArchiveCheck unpackAndCheck(const QString& archive, const QString& into);

struct RestoreResult {
    bool ok = false;
    QString error;
    QString asideFolder; // where the data replaced was put (./restored-aside/<time>)
};

// Replaces info.sqlite and ./reports of the working directory by those of `archive`. The
// archive is checked first; the current data is moved to ./restored-aside/<time>, never
// removed. The store is closed (the program restarts after a restore); when anything fails the
// current data is put back as it was (and the store opened again by the caller).
RestoreResult restoreBackup(const QString& archive, const QDateTime& time,
                            const QString& database = QStringLiteral("info.sqlite"));

// Before the file store opens: a restore that was ended by force (the process killed, the
// power lost) is undone, so that the data is the data before it; what it had unpacked goes.
// False when something could not be put back (logged; tried again at the next opening).
bool finishInterruptedRestore();

} // namespace tavlin
