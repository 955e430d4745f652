/*
 * Stores, lists and deletes reports, each of which is a database row plus a document in the
 * reports folder. Storing commits the row, its scores, recording, visit and audit entry in one
 * transaction, and on the server the document's bytes as well. Deletion spans files and database,
 * which no transaction covers: the documents are first renamed, then the rows are deleted, and
 * only then are the renamed files removed, so a failure before the rows are gone puts the
 * documents back.
 */
#include "store/reports.h"

#include "base/durable.h"
#include "base/log.h"
#include "base/text.h"
#include "store/documents.h"
#include "store/scores.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tavlin {
namespace {

// The stored path of a report document, resolved in the working directory; nothing unless it
// names a file in ./reports (a row never makes the program remove anything else).
std::optional<QString> storedDocumentPath(const QString& filepath) {
    // cleanPath folds ".." before the folders are compared, so "reports/../a.pdf" is seen to lie
    // outside. Only files directly in the folder pass: "reports/old/a.pdf" is refused too.
    const QString reports = QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("reports")));
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
    if (filepath.isEmpty() || QFileInfo(path).dir().absolutePath() != reports) {
        return std::nullopt;
    }
    return path;
}

// The new name stays in the document's own folder, so setting it aside is a plain rename and not a
// copy to another volume.
QString asidePath(const QString& document, const QString& sn, int index) {
    return QFileInfo(document).dir().filePath(asideName(sn, index));
}

// Documents moved out of the way, put back unless the deletion goes through.
class SetAside {
public:
    SetAside(QString sn, QString userid) : m_sn(std::move(sn)), m_userid(std::move(userid)) {}
    // Each early return of deleteReport relies on this to put the documents back. After removeAll
    // the list is empty and nothing happens here.
    ~SetAside() { restore(); }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;

    bool add(const QString& document) {
        // The number of documents already moved serves as the index, so several documents of one
        // report get different names.
        const QString aside = asidePath(document, m_sn, static_cast<int>(m_moved.size()));
        // QFile::rename does not overwrite: if a file with the aside name already exists, the
        // document stays where it is and the deletion stops.
        if (!QFile::rename(document, aside)) {
            TLOG_ERROR(fmt("Report {0} of patient {1}: a document cannot be set aside", m_sn, m_userid));
            return false;
        }
        // Recorded only after the rename succeeded, so restore and removeAll touch only files that
        // were really moved.
        m_moved.append({document, aside});
        return true;
    }

    // The rows are gone: the documents go for good.
    void removeAll() {
        for (const auto& [document, aside] : std::as_const(m_moved)) {
            // A file that cannot be removed is only logged. The rows are already deleted, so
            // putting the document back would leave it without a report.
            if (!QFile::remove(aside)) {
                TLOG_ERROR(
                    fmt("Report {0} of patient {1}: a document set aside was not removed", m_sn, m_userid));
            }
        }
        m_moved.clear();
    }

private:
    void restore() {
        for (const auto& [document, aside] : std::as_const(m_moved)) {
            if (!QFile::rename(aside, document)) {
                TLOG_ERROR(fmt("Report {0} of patient {1}: a document set aside cannot be put back", m_sn,
                               m_userid));
            }
        }
        m_moved.clear();
    }

    QString m_sn;
    QString m_userid;
    QList<std::pair<QString, QString>> m_moved;
};

// On the server the row and the document's bytes are stored by one statement: every
// workstation that lists the report can fetch its document. Nothing when the document cannot
// be read.
std::optional<std::pair<QString, QVariantList>> serverReportStatement(const NewReport& report) {
    QFile file(report.filepath);
    if (!isReportsPath(report.filepath) || !file.open(QIODevice::ReadOnly)) {
        TLOG_ERROR(fmt("Report {0} of patient {1}: its document cannot be read for the server", report.sn,
                       report.userid));
        return std::nullopt;
    }
    const QByteArray content = file.readAll();
    // PostgreSQL runs an INSERT inside WITH even though the main statement does not read from it,
    // and both succeed or fail together. The first three values belong to the document and the
    // last six to the report; the two lists name sn and userid in opposite order. A document
    // already kept for the same report has its content replaced.
    return std::pair{
        QStringLiteral("WITH kept AS (INSERT INTO document (sn, userid, content) VALUES (?, ?, ?) "
                       "ON CONFLICT (sn, userid) DO UPDATE SET content = excluded.content) "
                       "INSERT INTO report (userid, sn, reportdate, filepath, project, score) "
                       "VALUES (?, ?, ?, ?, ?, ?)"),
        QVariantList{report.sn, report.userid, content, report.userid, report.sn, report.reportdate,
                     report.filepath, report.project, report.score}};
}

std::optional<std::pair<QString, QVariantList>> reportStatement(const NewReport& report) {
    if (onServer()) {
        return serverReportStatement(report);
    }
    return std::pair{QStringLiteral("INSERT INTO report (userid, sn, reportdate, filepath, project, score) "
                                    "VALUES (?, ?, ?, ?, ?, ?)"),
                     QVariantList{report.userid, report.sn, report.reportdate, report.filepath,
                                  report.project, report.score}};
}

// The report's rows with its scores and recording, and on the server its kept document, in one
// transaction.
bool deleteReportRows(const QString& sn, const QString& userid) {
    if (onServer()) {
        // One statement with five deletions, so the sn and userid pair is bound five times, in the
        // order the placeholders appear.
        return UpdateDB(
            QStringLiteral("WITH gone AS (DELETE FROM document WHERE sn = ? AND userid = ?), "
                           "scores AS (DELETE FROM report_score WHERE sn = ? AND userid = ?), "
                           "recording AS (DELETE FROM report_recording WHERE sn = ? AND userid = ?), "
                           "visit AS (DELETE FROM report_visit WHERE sn = ? AND userid = ?) "
                           "DELETE FROM report WHERE sn = ? AND userid = ?"),
            {sn, userid, sn, userid, sn, userid, sn, userid, sn, userid});
    }
    QList<std::pair<QString, QVariantList>> statements;
    // A table name cannot be bound as a value, so it is put into the text from this fixed list.
    // The report row goes last, after the rows that belong to it.
    for (const char* table : {"report_score", "report_recording", "report_visit", "report"}) {
        statements.append(
            {QStringLiteral("DELETE FROM %1 WHERE sn = ? AND userid = ?").arg(QString::fromLatin1(table)),
             {sn, userid}});
    }
    return UpdateDBTogether(statements);
}

} // namespace

std::optional<ResultSet> selectReports(const QString& userid) {
    return selectTable(QStringLiteral("SELECT sn, reportdate, project, score, filepath FROM report "
                                      "WHERE userid = ? ORDER BY sn DESC"),
                       {userid});
}

bool insertReport(const NewReport& report) {
    const std::optional<std::pair<QString, QVariantList>> statement = reportStatement(report);
    return statement && UpdateDB(statement->first, statement->second);
}

bool storeReport(const NewReport& report, const QStringList& scores, const QByteArray& recording,
                 const VisitDetails& visit, const AuditNote& note) {
    // Built once, outside the loop: the retries reuse the same row, including the document's bytes
    // read for the server. Only the audit entry has to be made afresh for each try.
    const std::optional<std::pair<QString, QVariantList>> row = reportStatement(report);
    const std::optional<std::pair<QString, QVariantList>> scoreRow =
        scoresStatement(report.sn, report.userid, scores);
    if (!row || !scoreRow) {
        return false;
    }
    // The audit entry is chained after the trail's newest entry: when another workstation
    // appended meanwhile, the transaction fails and is made again after that entry.
    constexpr int kTries = 5;
    bool stored = false;
    for (int attempt = 0; attempt < kTries && !stored; ++attempt) {
        const std::optional<std::pair<QString, QVariantList>> auditRow =
            auditStatement(note, report.userid, report.sn);
        if (!auditRow) {
            break;
        }
        // The step names run parallel to the statements, so a statement added or moved here needs
        // its name at the same position.
        stored =
            UpdateDBTogether({*row, *scoreRow, recordingStatement(report.sn, report.userid, recording),
                              visitStatement(report.sn, report.userid, visit), *auditRow},
                             {"report-row-inserted", "report-scores-inserted", "report-recording-inserted",
                              "report-visit-inserted", "report-audit-inserted"});
        const std::optional<qlonglong> newest = newestAuditEntry();
        // Value 7 of the audit statement is compared with the trail's newest entry to find the
        // cause of a failure. If the entry was built on 120 and the newest is now 121, another one
        // came in between and a new try makes sense. If it is still 120, or cannot be read, trying
        // again would not help.
        if (!stored && (!newest || *newest == auditRow->second.value(7).toLongLong())) {
            break; // not the chain: a failure of its own
        }
    }
    if (!stored) {
        TLOG_ERROR(fmt("Report {0} of patient {1} not stored", report.sn, report.userid));
        return false;
    }
    stepReached("report-stored");
    return true;
}

std::optional<QStringList> reportDocuments(const QString& sn, const QString& userid) {
    std::optional<ResultSet> found =
        selectTable(QStringLiteral("SELECT filepath FROM report WHERE sn = ? AND userid = ?"), {sn, userid});
    if (!found) {
        return std::nullopt;
    }
    QStringList paths;
    for (ResultSet::Read read = found->next(); read != ResultSet::Read::End; read = found->next()) {
        if (read == ResultSet::Read::Failed) {
            // A list read only in part is given up entirely: deleteReport would otherwise delete
            // the rows and leave the documents it never heard of.
            return std::nullopt;
        }
        paths << found->value(0).toString();
    }
    return paths;
}

QString asideName(const QString& sn, int index) {
    // Report numbers are 14 digits; anything else stored there is hashed to keep the name short.
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z]{1,32}$"));
    // Letters and digits are kept as they are, up to 32 of them. Other values, such as one with a
    // slash that would change the path, become 40 hex digits.
    const QString key =
        plain.match(sn).hasMatch()
            ? sn
            : QString::fromLatin1(QCryptographicHash::hash(sn.toUtf8(), QCryptographicHash::Sha1).toHex());
    // For "20240305140709", index 0 gives "20240305140709.deleting" and index 1 gives
    // "20240305140709-1.deleting".
    const QString suffix = index > 0 ? QStringLiteral("-%1").arg(index) : QString();
    return QStringLiteral("%1%2.deleting").arg(key, suffix);
}

// The documents are returned with the outcome except when the first lookup fails, since their
// paths are not known then.
DeletedReport deleteReport(const QString& sn, const QString& userid) {
    const std::optional<QStringList> stored = reportDocuments(sn, userid);
    if (!stored) {
        return {ReportDeletion::DatabaseFailed, {}};
    }
    QStringList documents;
    for (const QString& filepath : *stored) {
        if (const std::optional<QString> path = storedDocumentPath(filepath)) {
            documents << *path;
        } else {
            TLOG_WARNING(
                fmt("Report {0} of patient {1} names no document under ./reports; only its row is removed",
                    sn, userid));
        }
    }
    SetAside aside(sn, userid);
    for (const QString& document : std::as_const(documents)) {
        // A document that no longer exists does not block the deletion. This also covers two rows
        // naming the same file: after the first move it is missing and is passed over.
        if (QFileInfo::exists(document) && !aside.add(document)) {
            return {ReportDeletion::DocumentLocked, documents};
        }
    }
    syncFolder(QDir::current().absoluteFilePath(QStringLiteral("reports")));
    stepReached("document-set-aside");
    // When this fails the rows are still there, and leaving the function renames the documents
    // back to the paths those rows name.
    if (!deleteReportRows(sn, userid)) {
        return {ReportDeletion::DatabaseFailed, documents};
    }
    stepReached("report-row-deleted");
    aside.removeAll();
    return {ReportDeletion::Deleted, documents};
}

} // namespace tavlin
