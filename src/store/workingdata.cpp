#include "store/workingdata.h"

#include "base/log.h"
#include "base/text.h"
#include "store/mysqlite.h"
#include "store/reports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>

namespace tavlin {
namespace {

QString reportsFolder() {
    return QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("reports")));
}

// Every report row's documents that lie in ./reports, as absolute paths, in row order per
// report (the order a deletion sets them aside in). Nothing when the rows cannot be read.
struct StoredDocuments {
    QSet<QString> named;
    // (sn, userid) -> documents
    std::map<std::pair<QString, QString>, QStringList> byReport;
};

std::optional<StoredDocuments> storedDocuments() {
    std::optional<ResultSet> rows =
        selectTable(QStringLiteral("SELECT sn, userid, filepath FROM report ORDER BY id"));
    if (!rows) {
        return std::nullopt;
    }
    const QString folder = reportsFolder();
    StoredDocuments stored;
    for (ResultSet::Read read = rows->next(); read != ResultSet::Read::End; read = rows->next()) {
        if (read == ResultSet::Read::Failed) {
            return std::nullopt;
        }
        const QString filepath = rows->value(2).toString();
        if (filepath.isEmpty()) {
            continue;
        }
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
        if (QFileInfo(path).dir().absolutePath() != folder) {
            continue;
        }
        stored.named.insert(path);
        stored.byReport[{rows->value(0).toString(), rows->value(1).toString()}] << path;
    }
    return stored;
}

// The document a name set aside belongs to, while its row exists: the deletion set aside the
// documents that were present, numbered in row order, and those are the ones missing now.
std::optional<QString> ownerOfAside(const StoredDocuments& stored, const QString& name) {
    for (const auto& [report, documents] : stored.byReport) {
        int index = 0;
        for (const QString& document : documents) {
            if (QFileInfo::exists(document)) {
                continue;
            }
            if (asideName(report.first, index) == name) {
                return document;
            }
            ++index;
        }
    }
    return std::nullopt;
}

QString freeName(const QDir& dir, const QString& name) {
    QString candidate = name;
    for (int n = 1; dir.exists(candidate); ++n) {
        candidate = QStringLiteral("%1.%2").arg(name).arg(n);
    }
    return candidate;
}

bool moveToRecovered(const QString& path, const QString& why) {
    const QDir recovered(QDir::current().absoluteFilePath(QString::fromLatin1(RECOVERED_DIR)));
    if (!recovered.exists() && !QDir().mkpath(recovered.path())) {
        TLOG_ERROR(fmt("Cannot create {0}", QString::fromLatin1(RECOVERED_DIR)));
        return false;
    }
    // A hidden partial file is shown once recovered.
    QString name = QFileInfo(path).fileName();
    while (name.startsWith(QLatin1Char('.'))) {
        name.remove(0, 1);
    }
    const QString target = recovered.filePath(freeName(recovered, name));
    if (!QFile::rename(path, target)) {
        TLOG_ERROR(fmt("Cannot move {0} to {1}", fileForLog(path), QString::fromLatin1(RECOVERED_DIR)));
        return false;
    }
    TLOG_WARNING(fmt("{0}: {1} moved to {2}/{3}", why, fileForLog(path), QString::fromLatin1(RECOVERED_DIR),
                     fileForLog(target)));
    return true;
}

// The document a preview PDF was made from: "X.pdf" beside "X.docx".
QString documentOfPdf(const QFileInfo& pdf) {
    return pdf.dir().absoluteFilePath(pdf.completeBaseName() + QStringLiteral(".docx"));
}

// Log lines name a report by its number (the file name up to the first '-'), never by the
// patient's name the rest of the file name carries.
QString numberOf(const QString& name) {
    return name.section(QLatin1Char('-'), 0, 0);
}

// A preview PDF and its numbered copies moved to ./reports/recovered by earlier versions:
// "X.pdf" or "X.pdf.N" whose document "X.docx" is in ./reports under a report row.
bool isMovedCache(const QString& name, const QSet<QString>& named, const QDir& reports) {
    static const QRegularExpression cached(QStringLiteral("^(.+)\\.pdf(\\.[0-9]+)?$"));
    const QRegularExpressionMatch match = cached.match(name);
    if (!match.hasMatch()) {
        return false;
    }
    const QString document = reports.absoluteFilePath(match.captured(1) + QStringLiteral(".docx"));
    return named.contains(document) && QFileInfo::exists(document);
}

// Earlier starts moved preview PDFs here as documents without a row, a new copy each start; they
// buried the real recoveries. Copies of a document still in ./reports go.
void removeMovedCaches(const QSet<QString>& named, Recovery* result) {
    const QDir recovered(QDir::current().absoluteFilePath(QString::fromLatin1(RECOVERED_DIR)));
    const QDir reports(reportsFolder());
    for (const QString& name : recovered.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (isMovedCache(name, named, reports) && QFile::remove(recovered.filePath(name))) {
            result->staleRemoved << name;
        }
    }
    if (!result->staleRemoved.isEmpty()) {
        TLOG_WARNING(fmt("{0} preview PDFs moved by earlier versions removed from {1}",
                         QString::number(result->staleRemoved.size()), QString::fromLatin1(RECOVERED_DIR)));
    }
}

} // namespace

Recovery recoverReports() {
    Recovery result;
    const std::optional<StoredDocuments> stored = storedDocuments();
    if (!stored) {
        TLOG_ERROR(QStringLiteral("Report rows unreadable; the reports folder is left as it is"));
        return result;
    }
    const QDir folder(reportsFolder());
    const QFileInfoList entries =
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString path = entry.absoluteFilePath();
        QString why;
        if (name.endsWith(QLatin1String(".deleting"))) {
            if (const std::optional<QString> owner = ownerOfAside(*stored, name)) {
                if (QFile::rename(path, *owner)) {
                    TLOG_WARNING(fmt("Deletion interrupted: {0} put back", fileForLog(*owner)));
                    result.putBack << QFileInfo(*owner).fileName();
                } else {
                    TLOG_ERROR(fmt("Deletion interrupted: {0} cannot be put back", fileForLog(name)));
                    result.failed << name;
                }
                continue;
            }
            why = QStringLiteral("Document of a deleted report");
        } else if (name.startsWith(QLatin1Char('.'))) {
            why = QStringLiteral("Partial document of an interrupted save");
        } else if (entry.suffix() == QLatin1String("pdf")) {
            // The preview made from a document: a cache, kept while a report names its document
            // (even a missing one, whose only readable copy it may be).
            if (stored->named.contains(documentOfPdf(entry)) || QFileInfo::exists(documentOfPdf(entry))) {
                continue;
            }
            if (QFile::remove(path)) {
                TLOG_WARNING(fmt("Preview PDF of report {0} without its document removed", numberOf(name)));
                result.staleRemoved << name;
            } else {
                TLOG_ERROR(
                    fmt("Preview PDF of report {0} without its document cannot be removed", numberOf(name)));
                result.failed << name;
            }
            continue;
        } else if (!stored->named.contains(path)) {
            why = QStringLiteral("Document without a report row");
        } else {
            continue;
        }
        if (moveToRecovered(path, why)) {
            result.recovered << name;
        } else {
            result.failed << name;
        }
    }
    removeMovedCaches(stored->named, &result);
    return result;
}

namespace {

// Opens without following a link (nor blocking on a pipe), so that the mode changed is the
// one of the file seen, never of what a link points to.
bool tighten(const QString& path, QStringList* failed) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ELOOP) {
            *failed << path;
        }
        return false;
    }
    struct stat st {};
    bool folder = false;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
        folder = S_ISDIR(st.st_mode);
        const mode_t wanted = folder ? 0700 : (st.st_mode & 0600);
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
            const mode_t old = st.st_mode & 07777;
            if (old != wanted && ::fchmod(fd, wanted) != 0) {
                *failed << path;
            } else if (old != wanted && (old & 0700) != (wanted & 0700)) {
                // The owner's own rights changed: someone (an administrator) chose otherwise.
                TLOG_WARNING(fmt("Mode of {0} changed from {1} to {2}", path, QString::number(old, 8),
                                 QString::number(wanted, 8)));
            }
        }
    }
    ::close(fd);
    return folder;
}

void tightenTree(const QString& path, QStringList* failed) {
    if (!tighten(path, failed)) {
        return;
    }
    const QDir dir(path);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        tightenTree(dir.filePath(name), failed);
    }
}

} // namespace

QStringList makeWorkingDataPrivate(bool keepFolderMode) {
    QStringList failed;
    const QDir here = QDir::current();
    if (!keepFolderMode) {
        tighten(here.absolutePath(), &failed);
    }
    for (const char* file : {"info.sqlite", "info.sqlite-journal", "info.sqlite-wal", "info.sqlite-shm",
                             "config.ini", "tavlin.lock"}) {
        tighten(here.absoluteFilePath(QString::fromLatin1(file)), &failed);
    }
    for (const char* folder : {"log", "reports", "backup", "restored-aside"}) {
        tightenTree(here.absoluteFilePath(QString::fromLatin1(folder)), &failed);
    }
    for (const QString& path : std::as_const(failed)) {
        TLOG_WARNING(fmt("Cannot make {0} private", path));
    }
    return failed;
}

} // namespace tavlin
