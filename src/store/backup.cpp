#include "store/backup.h"

#include "base/durable.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config.h"
#include "config/localsettings.h"
#include "store/mysqlite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <sqlite3.h>
#include <zip.h>

#include <map>
#include <memory>
#include <optional>

namespace tavlin {
namespace {

// A whole number from the manifest, -1 when it is none (QJsonValue::toInteger is Qt 6 only).
qint64 jsonInteger(const QJsonValue& value) {
    return value.isDouble() ? static_cast<qint64>(value.toDouble()) : -1;
}

const QString kDatabaseEntry = QStringLiteral("info.sqlite");
const QString kManifestEntry = QStringLiteral("manifest.json");
const QString kReportsPrefix = QStringLiteral("reports/");
const QString kLeftoverPrefix = QStringLiteral(".tavlin-backup-");
const QString kOwnerLock = QStringLiteral("owner.lock");
constexpr int kManifestFormat = 1;

QString serverRefusal() {
    return QStringLiteral("The store is on the database server: back it up there with pg_dump");
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteFile = std::unique_ptr<sqlite3, SqliteCloser>;

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

SqliteFile openSqlite(const QString& path, int flags, QString* error) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    SqliteFile db(raw);
    if (rc != SQLITE_OK) {
        *error =
            fmt("Cannot open {0}: {1}", path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : "no memory"));
        return nullptr;
    }
    return db;
}

// The rows of a one-column query as texts; nothing when it fails.
std::optional<QStringList> column(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    QStringList values;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        values << QString::fromUtf8(text ? text : "");
    }
    if (rc != SQLITE_DONE) {
        return std::nullopt;
    }
    return values;
}

// Row count of every table of the database (SQLite's own tables excepted).
std::optional<std::map<QString, qint64>> rowCounts(sqlite3* db) {
    const std::optional<QStringList> tables = column(
        db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    if (!tables) {
        return std::nullopt;
    }
    std::map<QString, qint64> counts;
    for (const QString& table : *tables) {
        const QString sql =
            QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QString(table).replace('"', "\"\""));
        const std::optional<QStringList> count = column(db, sql.toUtf8().constData());
        if (!count || count->size() != 1) {
            return std::nullopt;
        }
        counts[table] = count->first().toLongLong();
    }
    return counts;
}

bool integrityOk(sqlite3* db) {
    const std::optional<QStringList> result = column(db, "PRAGMA integrity_check");
    return result && *result == QStringList{QStringLiteral("ok")};
}

// A consistent copy of the open store into `target` by SQLite's online backup: the copy is
// taken in one step under a read lock, so it holds no half of a write of another process.
bool copyOpenStore(const QString& target, QString* error) {
    const QVariant handle = driverHandle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        *error = QStringLiteral("The database connection is not an open SQLite file");
        return false;
    }
    sqlite3* source = *static_cast<sqlite3* const*>(handle.constData());
    SqliteFile copy = openSqlite(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!copy) {
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source, "main");
    if (!backup) {
        *error =
            fmt("Backup of the database not started: {0}", QString::fromUtf8(sqlite3_errmsg(copy.get())));
        return false;
    }
    int rc = SQLITE_OK;
    // Another process writing holds the file for a moment: wait for it, up to about 10 s.
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            break;
        }
        QThread::msleep(100);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        *error = fmt("Backup of the database failed: {0}", QString::fromUtf8(sqlite3_errstr(rc)));
        return false;
    }
    return true;
}

QString reportsFolder() {
    return QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("reports")));
}

// The file names (in ./reports) of the documents the copied rows name, each once.
bool acceptedEntry(const QString& name);

// The documents (relative to ./reports) the copied rows name, each once: those of the reports,
// and those of the recently deleted in their trash folders.
std::optional<QStringList> namedDocuments(sqlite3* copy) {
    const std::optional<QStringList> paths = column(copy, "SELECT filepath FROM report ORDER BY id");
    const std::optional<QStringList> trash =
        column(copy, "SELECT name FROM sqlite_master WHERE name = 'trash'");
    if (!paths || !trash) {
        return std::nullopt;
    }
    const QString folder = reportsFolder();
    QStringList names;
    QSet<QString> seen;
    for (const QString& filepath : *paths) {
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
        if (!filepath.isEmpty() && QFileInfo(path).dir().absolutePath() == folder) {
            const QString name = QFileInfo(path).fileName();
            if (!seen.contains(name)) {
                seen.insert(name);
                names << name;
            }
        }
    }
    if (!trash->isEmpty()) {
        const std::optional<QStringList> deleted =
            column(copy, "SELECT 'trash/' || t.folder || '/' || j.value FROM trash t, "
                         "json_each(t.content, '$.documents') j ORDER BY t.id");
        if (!deleted) {
            return std::nullopt;
        }
        for (const QString& name : *deleted) {
            if (acceptedEntry(kReportsPrefix + name)) {
                names << name;
            }
        }
    }
    return names;
}

struct Digest {
    qint64 size = 0;
    QByteArray sha256;
};

std::optional<Digest> digestFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return std::nullopt;
    }
    return Digest{file.size(), hash.result().toHex()};
}

bool addFile(zip_t* archive, const QString& entry, const QString& path, QString* error) {
    zip_source_t* source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1);
    if (!source || zip_file_add(archive, entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
        if (source) {
            zip_source_free(source);
        }
        *error = fmt("Cannot add {0} to the archive: {1}", fileForLog(entry),
                     QString::fromUtf8(zip_strerror(archive)));
        return false;
    }
    // Documents are zip files already; the database shrinks well.
    zip_set_file_compression(archive, zip_get_num_entries(archive, 0) - 1,
                             entry == kDatabaseEntry ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    return true;
}

bool addBytes(zip_t* archive, const QString& entry, const QByteArray& bytes, QString* error) {
    // libzip reads the buffer at close: it must outlive this call, so it is copied into one
    // libzip frees.
    void* copy = std::malloc(static_cast<size_t>(bytes.size()));
    if (!copy) {
        *error = QStringLiteral("Out of memory");
        return false;
    }
    std::memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
    zip_source_t* source = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(bytes.size()), 1);
    if (!source || zip_file_add(archive, entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
        if (source) {
            zip_source_free(source);
        } else {
            std::free(copy);
        }
        *error = fmt("Cannot add {0} to the archive: {1}", fileForLog(entry),
                     QString::fromUtf8(zip_strerror(archive)));
        return false;
    }
    return true;
}

// Writes the archive of the copy `database` and the documents to `target`.
bool writeArchive(const QString& target, const QString& database, const QDateTime& time,
                  BackupResult* result) {
    QString& error = result->error;
    SqliteFile copy = openSqlite(database, SQLITE_OPEN_READONLY, &error);
    if (!copy) {
        return false;
    }
    const std::optional<std::map<QString, qint64>> counts = rowCounts(copy.get());
    const std::optional<QStringList> documents = namedDocuments(copy.get());
    copy.reset();
    if (!counts || !documents) {
        error = QStringLiteral("The copied database cannot be read");
        return false;
    }
    int zipError = 0;
    ZipArchive archive(zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_EXCL, &zipError));
    if (!archive) {
        zip_error_t why;
        zip_error_init_with_code(&why, zipError);
        error = fmt("Cannot create {0}: {1}", target, QString::fromUtf8(zip_error_strerror(&why)));
        zip_error_fini(&why);
        return false;
    }
    QJsonObject tables;
    for (const auto& [table, count] : *counts) {
        tables.insert(table, count);
    }
    QJsonArray files;
    const QDir folder(reportsFolder());
    for (const QString& name : *documents) {
        const QString path = folder.filePath(name);
        const std::optional<Digest> digest = digestFile(path);
        if (!digest) {
            result->missing << name;
            continue;
        }
        if (!addFile(archive.get(), kReportsPrefix + name, path, &error)) {
            return false;
        }
        files.append(QJsonObject{{QStringLiteral("name"), kReportsPrefix + name},
                                 {QStringLiteral("size"), digest->size},
                                 {QStringLiteral("sha256"), QString::fromLatin1(digest->sha256)}});
    }
    const QJsonObject manifest{{QStringLiteral("format"), kManifestFormat},
                               {QStringLiteral("created"), time.toString(Qt::ISODate)},
                               {QStringLiteral("tables"), tables},
                               {QStringLiteral("documents"), files}};
    if (!addFile(archive.get(), kDatabaseEntry, database, &error) ||
        !addBytes(archive.get(), kManifestEntry, QJsonDocument(manifest).toJson(), &error)) {
        return false;
    }
    if (zip_close(archive.get()) != 0) {
        error = fmt("Cannot write {0}: {1}", target, QString::fromUtf8(zip_strerror(archive.get())));
        return false;
    }
    (void)archive.release(); // closed: nothing left to discard
    result->documents = static_cast<int>(files.size());
    return true;
}

bool syncPath(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && syncFile(file);
}

// A name inside the archive that may be unpacked: the database, the manifest, or a plain file
// directly in reports/.
bool acceptedEntry(const QString& name) {
    if (name == kDatabaseEntry || name == kManifestEntry) {
        return true;
    }
    if (!name.startsWith(kReportsPrefix)) {
        return false;
    }
    // reports/<file>, or reports/trash/<entry>/<file> of the recently deleted.
    QStringList parts = name.mid(kReportsPrefix.size()).split(QLatin1Char('/'));
    if (parts.size() == 3 && parts.first() == QLatin1String("trash")) {
        parts.removeFirst();
    } else if (parts.size() != 1) {
        return false;
    }
    for (const QString& part : std::as_const(parts)) {
        if (part.isEmpty() || part.contains(QLatin1Char('\\')) || part == QLatin1String(".") ||
            part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

bool unpackEntry(zip_t* archive, zip_uint64_t index, const QString& target, QString* error) {
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry) {
        *error = fmt("Cannot read {0} in the archive: {1}", fileForLog(target),
                     QString::fromUtf8(zip_strerror(archive)));
        return false;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    bool ok = out.open(QIODevice::WriteOnly);
    char buffer[64 * 1024];
    while (ok) {
        const zip_int64_t n = zip_fread(entry, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            ok = out.write(buffer, n) == n;
        }
    }
    zip_fclose(entry);
    if (!ok || !out.commit()) {
        *error = fmt("Cannot unpack {0} from the archive", fileForLog(target));
        return false;
    }
    return true;
}

} // namespace

QString backupArchiveName(const QDateTime& time) {
    return time.toString(QStringLiteral("'tavlin-backup-'yyyyMMdd-HHmmss'.zip'"));
}

ArchiveCheck unpackAndCheck(const QString& archivePath, const QString& into) {
    ArchiveCheck check;
    int zipError = 0;
    ZipArchive archive(
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zipError));
    if (!archive) {
        check.error = fmt("{0} is not a readable backup archive", QFileInfo(archivePath).fileName());
        return check;
    }
    if (!QDir().mkpath(QDir(into).filePath(QStringLiteral("reports")))) {
        check.error = fmt("Cannot create {0}", into);
        return check;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        const QString name = QString::fromUtf8(raw ? raw : "");
        if (!acceptedEntry(name)) {
            check.error = fmt("The archive holds an unexpected entry {0}", fileForLog(name));
            return check;
        }
        if (!unpackEntry(archive.get(), static_cast<zip_uint64_t>(i), QDir(into).filePath(name),
                         &check.error)) {
            return check;
        }
    }
    QFile manifestFile(QDir(into).filePath(kManifestEntry));
    const QJsonObject manifest = manifestFile.open(QIODevice::ReadOnly)
                                     ? QJsonDocument::fromJson(manifestFile.readAll()).object()
                                     : QJsonObject();
    if (manifest.value(QStringLiteral("format")).toInt() != kManifestFormat) {
        check.error = QStringLiteral("The archive has no readable manifest");
        return check;
    }
    SqliteFile db = openSqlite(QDir(into).filePath(kDatabaseEntry), SQLITE_OPEN_READONLY, &check.error);
    if (!db || !integrityOk(db.get())) {
        check.error = QStringLiteral("The database in the archive is damaged");
        return check;
    }
    const std::optional<std::map<QString, qint64>> counts = rowCounts(db.get());
    const QJsonObject tables = manifest.value(QStringLiteral("tables")).toObject();
    if (!counts || static_cast<qsizetype>(counts->size()) != tables.size()) {
        check.error = QStringLiteral("The tables in the archive differ from its manifest");
        return check;
    }
    for (const auto& [table, rows] : *counts) {
        if (jsonInteger(tables.value(table)) != rows) {
            check.error = fmt("The rows of table {0} differ from the manifest", table);
            return check;
        }
    }
    const QJsonArray documents = manifest.value(QStringLiteral("documents")).toArray();
    for (const auto& value : documents) {
        const QJsonObject document = value.toObject();
        const QString name = document.value(QStringLiteral("name")).toString();
        const std::optional<Digest> digest = acceptedEntry(name) && name.startsWith(kReportsPrefix)
                                                 ? digestFile(QDir(into).filePath(name))
                                                 : std::nullopt;
        if (!digest || digest->size != jsonInteger(document.value(QStringLiteral("size"))) ||
            QString::fromLatin1(digest->sha256) != document.value(QStringLiteral("sha256")).toString()) {
            check.error = fmt("Document {0} in the archive differs from the manifest", fileForLog(name));
            return check;
        }
    }
    check.documents = static_cast<int>(documents.size());
    check.ok = true;
    return check;
}

BackupResult makeBackup(const QString& folder, const QDateTime& time) {
    BackupResult result;
    if (onServer()) {
        result.error = serverRefusal();
        return result;
    }
    if (!QDir().mkpath(folder)) {
        result.error = fmt("Cannot create the folder {0}", folder);
        return result;
    }
    const QString target = QDir(folder).absoluteFilePath(backupArchiveName(time));
    if (QFileInfo::exists(target)) {
        result.error = fmt("{0} exists already", target);
        return result;
    }
    removeBackupLeftovers(folder);
    // Everything in the making stays hidden in the chosen folder and goes with this folder; its
    // lock tells a later clean-up that it is still in use.
    QTemporaryDir work(QDir(folder).filePath(kLeftoverPrefix + QStringLiteral("XXXXXX")));
    if (!work.isValid()) {
        result.error = fmt("Cannot create a folder in {0}", folder);
        return result;
    }
    QLockFile owner(work.filePath(kOwnerLock));
    if (!owner.tryLock(0)) {
        result.error = fmt("Cannot write in {0}", folder);
        return result;
    }
    stepReached("backup-started");
    const QString partial = work.filePath(QStringLiteral("archive.zip"));
    if (!copyOpenStore(work.filePath(kDatabaseEntry), &result.error) ||
        !writeArchive(partial, work.filePath(kDatabaseEntry), time, &result)) {
        return result;
    }
    stepReached("backup-archive-written");
    const ArchiveCheck check = unpackAndCheck(partial, work.filePath(QStringLiteral("check")));
    if (!check.ok) {
        result.error = fmt("The archive written does not check: {0}", check.error);
        return result;
    }
    if (!syncPath(partial) || !QFile::rename(partial, target) || !syncFolder(folder)) {
        QFile::remove(target);
        result.error = fmt("Cannot store {0}", target);
        return result;
    }
    for (const QString& name : std::as_const(result.missing)) {
        TLOG_WARNING(fmt("Backup: document {0} named by a report is missing", fileForLog(name)));
    }
    result.archive = target;
    result.ok = true;
    return result;
}

int backupsKept() {
    const std::optional<QString> value = configValue(QStringLiteral("Backup"), QStringLiteral("Keep"));
    if (!value) {
        return DEFAULT_BACKUPS_KEPT;
    }
    bool ok = false;
    const int keep = value->trimmed().toInt(&ok);
    if (!ok || keep < 1) {
        TLOG_WARNING(fmt("config.ini [Backup] Keep = {0} is not a whole number from 1; {1} kept", *value,
                         QString::number(DEFAULT_BACKUPS_KEPT)));
        return DEFAULT_BACKUPS_KEPT;
    }
    return keep;
}

namespace {

QString fromWorkingDir(const QString& path) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

} // namespace

BackupFolder configuredBackupFolder() {
    const SettingRead configured = configSetting(QStringLiteral("Backup"), QStringLiteral("Folder"));
    if (configured.value && !configured.value->trimmed().isEmpty()) {
        return {fromWorkingDir(configured.value->trimmed()), BackupFolder::Source::Config};
    }
    // Missing or empty is the default; a value the INI rules refuse is a mistake to name.
    if (!configured.value && configured.problem.contains(QLatin1String("refused"))) {
        TLOG_WARNING(fmt("config.ini [Backup] Folder unusable, ./{0} used: {1}",
                         QString::fromLatin1(BACKUP_DIR), configured.problem));
    }
    return {fromWorkingDir(QString::fromLatin1(BACKUP_DIR)), BackupFolder::Source::Default};
}

BackupFolder dailyBackupFolder() {
    const SettingRead chosen = chosenBackupFolder();
    if (chosen.value) {
        return {fromWorkingDir(*chosen.value), BackupFolder::Source::Page};
    }
    if (chosen.problem != QLatin1String("none chosen")) {
        TLOG_WARNING(fmt("Backup folder chosen on the page unreadable, passed over: {0}", chosen.problem));
    }
    return configuredBackupFolder();
}

QStringList removeBackupLeftovers(const QString& folder) {
    QStringList removed;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({kLeftoverPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // A lock held by a running backup (here or of another program on this folder) stays; that
        // of a process that no longer runs is taken over.
        QLockFile owner(QDir(path).filePath(kOwnerLock));
        owner.setStaleLockTime(0);
        if (!owner.tryLock(0)) {
            if (owner.error() != QLockFile::LockFailedError) {
                TLOG_WARNING(fmt("Backup leftover {0} cannot be removed", path));
            }
            continue;
        }
        owner.unlock();
        if (QDir(path).removeRecursively()) {
            TLOG_WARNING(fmt("Leftover {0} of an interrupted backup removed", path));
            removed << name;
        } else {
            TLOG_WARNING(fmt("Backup leftover {0} cannot be removed", path));
        }
    }
    return removed;
}

BackupResult backupIfDue(const QDateTime& now, int keep, const QString& chosen) {
    const QDir folder(chosen.isEmpty() ? dailyBackupFolder().path : chosen);
    const QString today = now.toString(QStringLiteral("'tavlin-backup-'yyyyMMdd'-*.zip'"));
    if (!folder.entryList({today}, QDir::Files).isEmpty()) {
        return {true, {}, {}, 0, {}};
    }
    BackupResult result = makeBackup(folder.absolutePath(), now);
    if (!result.ok) {
        return result;
    }
    // Names sort by their time: the oldest go first.
    // Split so that no "??-" (a trigraph to older compilers) stands in the source.
    QStringList archives = folder.entryList({QStringLiteral("tavlin-backup-????????"
                                                            "-??????.zip")},
                                            QDir::Files, QDir::Name);
    while (archives.size() > std::max(keep, 1)) {
        const QString oldest = archives.takeFirst();
        if (!QFile::remove(folder.filePath(oldest))) {
            TLOG_WARNING(fmt("Old backup {0} cannot be removed", oldest));
        }
    }
    return result;
}

namespace {

// Written before the current data is moved aside and removed once the restored data is in
// place: a restore ended by force in between (a kill, a power cut) leaves it, and the next
// opening of the store moves the current data back (finishInterruptedRestore).
const QString kRestoreMarker = QStringLiteral(".restore-pending");
const QString kStagingPattern = QStringLiteral(".restoring-*");

QString markerPath() {
    return QDir::current().absoluteFilePath(kRestoreMarker);
}

// The marker lists each path of the current data with the place it is moved to, and the paths
// the restored data takes.
bool writeRestoreMarker(const std::vector<std::pair<QString, QString>>& moves, const QStringList& placed) {
    QJsonArray pairs;
    for (const auto& [from, to] : moves) {
        pairs.append(QJsonArray{from, to});
    }
    const QJsonObject marker{{QStringLiteral("aside"), pairs},
                             {QStringLiteral("placed"), QJsonArray::fromStringList(placed)}};
    QFile::remove(markerPath()); // a stale one was settled when the store opened
    QString error;
    if (!writeNewFile(markerPath(), QJsonDocument(marker).toJson(QJsonDocument::Compact), &error)) {
        TLOG_ERROR(error);
        return false;
    }
    return true;
}

bool removeRestoreMarker() {
    return QFile::remove(markerPath()) && syncFolder(QDir::currentPath());
}

bool removePath(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
}

// Moves that are undone in reverse order unless committed.
class Moves {
public:
    ~Moves() {
        for (auto it = m_done.crbegin(); it != m_done.crend(); ++it) {
            if (!QFile::rename(it->second, it->first)) {
                TLOG_ERROR(fmt("Restore: {0} cannot be put back from {1}", it->first, it->second));
            }
        }
    }
    bool move(const QString& from, const QString& to) {
        if (!QFile::rename(from, to)) {
            return false;
        }
        m_done.emplace_back(from, to);
        return true;
    }
    void commit() { m_done.clear(); }

private:
    std::vector<std::pair<QString, QString>> m_done;
};

} // namespace

RestoreResult restoreBackup(const QString& archive, const QDateTime& time, const QString& database) {
    RestoreResult result;
    if (onServer()) {
        result.error = serverRefusal();
        return result;
    }
    const QDir here = QDir::current();
    const QString stamp = time.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Unpacked beside the data, so that putting it in place is a rename.
    QTemporaryDir staging(here.absoluteFilePath(QStringLiteral(".restoring-XXXXXX")));
    if (!staging.isValid()) {
        result.error = QStringLiteral("Cannot create a folder in the working directory");
        return result;
    }
    const ArchiveCheck check = unpackAndCheck(archive, staging.path());
    if (!check.ok) {
        result.error = check.error;
        return result;
    }
    QString aside =
        here.absoluteFilePath(QStringLiteral("%1/%2").arg(QString::fromLatin1(RESTORED_ASIDE_DIR), stamp));
    for (int n = 1; QFileInfo::exists(aside); ++n) {
        aside = here.absoluteFilePath(
            QStringLiteral("%1/%2-%3").arg(QString::fromLatin1(RESTORED_ASIDE_DIR), stamp).arg(n));
    }
    if (!QDir().mkpath(aside)) {
        result.error = fmt("Cannot create {0}", aside);
        return result;
    }
    closeDB();
    // The current data aside: the database with whatever journal it has, and the documents.
    const QString db = QFileInfo(here.absoluteFilePath(database)).absoluteFilePath();
    const QStringList current{db, db + QStringLiteral("-journal"), db + QStringLiteral("-wal"),
                              db + QStringLiteral("-shm"), here.absoluteFilePath(QStringLiteral("reports"))};
    std::vector<std::pair<QString, QString>> asideMoves;
    for (const QString& path : current) {
        if (QFileInfo::exists(path)) {
            asideMoves.emplace_back(path, QDir(aside).filePath(QFileInfo(path).fileName()));
        }
    }
    if (!writeRestoreMarker(asideMoves, {db, here.absoluteFilePath(QStringLiteral("reports"))})) {
        result.error = QStringLiteral("Cannot mark the restore as under way");
        return result;
    }
    stepReached("restore-marked");
    {
        Moves moves; // undone before the marker goes
        for (const auto& [from, to] : asideMoves) {
            if (!moves.move(from, to)) {
                result.error = fmt("Cannot set {0} aside", QFileInfo(from).fileName());
                break;
            }
        }
        stepReached("restore-set-aside");
        if (result.error.isEmpty() && !moves.move(QDir(staging.path()).filePath(kDatabaseEntry), db)) {
            result.error = QStringLiteral("Cannot put the restored data in place");
        }
        stepReached("restore-database-placed");
        if (result.error.isEmpty() && !moves.move(QDir(staging.path()).filePath(QStringLiteral("reports")),
                                                  here.absoluteFilePath(QStringLiteral("reports")))) {
            result.error = QStringLiteral("Cannot put the restored data in place");
        }
        stepReached("restore-placed");
        // The marker's removal is the point after which the restored data stands.
        if (result.error.isEmpty() && (!syncFolder(here.absolutePath()) || !removeRestoreMarker())) {
            result.error = QStringLiteral("Cannot finish the restore");
        }
        if (result.error.isEmpty()) {
            moves.commit();
        }
    }
    if (!result.error.isEmpty()) {
        removeRestoreMarker();
        return result;
    }
    TLOG_WARNING(
        fmt("Data restored from {0}; the data replaced is in {1}", QFileInfo(archive).fileName(), aside));
    result.ok = true;
    result.asideFolder = aside;
    return result;
}

bool finishInterruptedRestore() {
    const QDir here = QDir::current();
    for (const QString& staging : here.entryList({kStagingPattern}, QDir::Dirs | QDir::Hidden)) {
        QDir(here.filePath(staging)).removeRecursively(); // a copy of the archive's data
    }
    QFile marker(markerPath());
    if (!marker.exists()) {
        return true;
    }
    if (!marker.open(QIODevice::ReadOnly)) {
        TLOG_ERROR(QStringLiteral("Interrupted restore: its marker cannot be read"));
        return false;
    }
    const QJsonObject content = QJsonDocument::fromJson(marker.readAll()).object();
    marker.close();
    bool ok = true;
    QString asideFolder;
    QSet<QString> current;
    for (const auto& pair : content.value(QStringLiteral("aside")).toArray()) {
        current.insert(pair.toArray().at(0).toString());
    }
    // Restored data where there was none before goes: the archive still holds it.
    for (const auto& value : content.value(QStringLiteral("placed")).toArray()) {
        const QString path = value.toString();
        if (!path.isEmpty() && !current.contains(path) && QFileInfo::exists(path) && !removePath(path)) {
            TLOG_ERROR(fmt("Interrupted restore: {0} cannot be removed", path));
            ok = false;
        }
    }
    for (const auto& pair : content.value(QStringLiteral("aside")).toArray()) {
        const QString from = pair.toArray().at(0).toString();
        const QString to = pair.toArray().at(1).toString();
        if (from.isEmpty() || to.isEmpty() || !QFileInfo::exists(to)) {
            continue; // not moved yet: still in its place
        }
        asideFolder = QFileInfo(to).absolutePath();
        // What stands in its place came from the archive, which is still there.
        if ((QFileInfo::exists(from) && !removePath(from)) || !QFile::rename(to, from)) {
            TLOG_ERROR(fmt("Interrupted restore: {0} cannot be put back from {1}", from, to));
            ok = false;
        }
    }
    if (!ok) {
        return false; // the marker stays: the next opening tries again
    }
    syncFolder(here.absolutePath());
    if (!asideFolder.isEmpty()) {
        QDir().rmdir(asideFolder); // only when empty
    }
    removeRestoreMarker();
    TLOG_WARNING(QStringLiteral("An interrupted restore was undone: the data is as it was before it"));
    return true;
}

} // namespace tavlin
