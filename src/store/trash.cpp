/*
 * Moves deleted reports, deleted patients and replaced documents into a trash, and restores or
 * purges them from there. An entry is a row in the table `trash`, holding the deleted rows as
 * JSON, and a folder under TRASH_DIR, holding the files. Database and file system share no
 * transaction, so files move first, the rows follow in one batch, and a failed batch moves the
 * files back. settleTrash() repairs what a crash left between the two steps and purges entries
 * past their age. Paths are resolved against the working directory, which must therefore stay the
 * same.
 */
#include "store/trash.h"

#include "base/durable.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config.h"
#include "store/documents.h"
#include "store/mysqlite.h"
#include "store/records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>

namespace tavlin {
namespace {

// The order matters here and in kReportColumns: rows are stored as plain arrays, read by index
// (name is 2 here; userid 1, sn 2 and filepath 4 in a report) and inserted again with the same
// list. Changing a list makes entries already in the trash unfit for restoring.
const QString kCustomerColumns =
    QStringLiteral("id, userid, name, sex, age, noteinfo, otherinfo, checkdate, deliverdate");
const QString kReportColumns = QStringLiteral("id, userid, sn, reportdate, filepath, project, score");
const QString kPatient = QStringLiteral("patient");
const QString kReport = QStringLiteral("report");
const QString kDocument = QStringLiteral("document");
const QString kBytes = QStringLiteral("bytes");

// Zero-padded from year down to second, so comparing two stamps as text, as the sorting in
// storedEntries() and the cutoff in settleTrash() do, compares them by time.
QString stamp(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// 64-bit integers stay numbers, NULL stays null and everything else becomes text. variantOf()
// reverses this when an entry is restored, so the two must be changed together.
QJsonValue jsonOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return QJsonValue::Null;
    }
    if (value.userType() == QMetaType::LongLong) {
        return {value.toLongLong()};
    }
    return value.toString();
}

QVariant variantOf(const QJsonValue& value) {
    if (value.isNull()) {
        return {};
    }
    // jsonOf() writes only whole numbers, so reading a number back as a 64-bit integer loses
    // nothing.
    if (value.isDouble()) {
        return QVariant::fromValue(value.toVariant().toLongLong());
    }
    return value.toString();
}

// Reads the whole result into memory, one array per row in the order of the selected columns. An
// empty array means that no row matched; a failure, even halfway through, gives nothing, so a
// partial result is never taken for the complete one.
std::optional<QJsonArray> rowsOf(const QString& sql, const QVariantList& values) {
    std::optional<ResultSet> result = selectTable(sql, values);
    if (!result) {
        return std::nullopt;
    }
    QJsonArray rows;
    for (ResultSet::Read read = result->next(); read != ResultSet::Read::End; read = result->next()) {
        if (read == ResultSet::Read::Failed) {
            return std::nullopt;
        }
        QJsonArray row;
        for (const QVariant& value : result->row()) {
            row.append(jsonOf(value));
        }
        rows.append(row);
    }
    return rows;
}

// Absolute and cleaned, because callers compare it as text with the folder of a stored path.
QString reportsFolder() {
    return QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("reports")));
}

// The file names in ./reports the report rows name (filepath is column 4), each once.
QStringList documentNames(const QJsonArray& reports) {
    QStringList names;
    for (const auto& row : reports) {
        const QString filepath = row.toArray().at(4).toString();
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
        // Only files directly in ./reports count: "reports/a.pdf" gives "a.pdf", while
        // "reports/old/a.pdf" and a path elsewhere are passed over. Two rows naming the same file
        // give one name, since a second move of it would find nothing.
        if (!filepath.isEmpty() && QFileInfo(path).dir().absolutePath() == reportsFolder() &&
            !names.contains(QFileInfo(path).fileName())) {
            names << QFileInfo(path).fileName();
        }
    }
    return names;
}

QString folderOf(const QString& key) {
    return QDir::current().absoluteFilePath(QStringLiteral("%1/%2").arg(QString::fromLatin1(TRASH_DIR), key));
}

// Moves the named documents from one folder to another; what moved is moved back when one
// cannot be, so that either all move or none. Absent files are skipped.
bool moveDocuments(const QStringList& names, const QString& from, const QString& to) {
    // The target folder is made even when there are no names to move, so a deletion without
    // documents gets a trash folder too.
    if (!QDir().mkpath(to)) {
        return false;
    }
    QStringList moved;
    for (const QString& name : names) {
        const QString source = QDir(from).filePath(name);
        if (!QFileInfo::exists(source)) {
            continue;
        }
        // An existing file in the target is never overwritten; it counts as a failure like a
        // refused rename, and the files moved so far go back.
        if (QFileInfo::exists(QDir(to).filePath(name)) || !QFile::rename(source, QDir(to).filePath(name))) {
            for (const QString& back : std::as_const(moved)) {
                QFile::rename(QDir(to).filePath(back), QDir(from).filePath(back));
            }
            return false;
        }
        moved << name;
    }
    syncFolder(from);
    syncFolder(to);
    return true;
}

// An entry as the functions here need it: the part shown to callers, the folder's name (not its
// path) under TRASH_DIR, and the JSON with the arrays `customer`, `report` and `documents`. A
// replaced document stored on the server also has its bytes there.
struct StoredEntry {
    TrashEntry entry;
    QString folder;
    QJsonObject content;
};

// `where` goes into the SQL as it stands, so it must be fixed text with question marks for the
// `values`; empty text selects every entry. The newest entry comes first.
std::optional<QList<StoredEntry>> storedEntries(const QString& where, const QVariantList& values) {
    std::optional<ResultSet> result = selectTable(
        QStringLiteral("SELECT id, kind, userid, sn, label, deletedat, folder, content FROM trash %1 "
                       "ORDER BY deletedat DESC, id DESC")
            .arg(where),
        values);
    if (!result) {
        return std::nullopt;
    }
    QList<StoredEntry> entries;
    for (ResultSet::Read read = result->next(); read != ResultSet::Read::End; read = result->next()) {
        if (read == ResultSet::Read::Failed) {
            return std::nullopt;
        }
        StoredEntry e;
        e.entry.id = result->value(0).toLongLong();
        e.entry.kind = result->value(1).toString();
        e.entry.userid = result->value(2).toString();
        e.entry.sn = result->value(3).toString();
        e.entry.label = result->value(4).toString();
        e.entry.deletedAt = result->value(5).toString();
        e.folder = result->value(6).toString();
        // Content that does not parse becomes an empty object, so such an entry is still listed,
        // with zero reports and no documents.
        e.content = QJsonDocument::fromJson(result->value(7).toString().toUtf8()).object();
        e.entry.reports = static_cast<int>(e.content.value(kReport).toArray().size());
        entries << e;
    }
    return entries;
}

// The folder name of an entry: time to the millisecond, kind, patient and, if given, report
// number. Other characters than ASCII letters, digits, "_" and "-" turn into "_", which keeps path
// separators out: report "12" of patient "A/7" ends in "-report-A_7-12".
QString entryKey(const QString& kind, const QString& userid, const QString& sn, const QDateTime& now) {
    return QStringLiteral("%1-%2-%3%4")
        .arg(now.toString(QStringLiteral("yyyyMMddHHmmsszzz")), kind, userid,
             sn.isEmpty() ? QString() : QLatin1Char('-') + sn)
        .replace(QRegularExpression(QStringLiteral("[^0-9A-Za-z_-]")), QStringLiteral("_"));
}

// Used for the label of an entry only, so a failed lookup gives an empty name and does not stop
// the deletion.
QString patientName(const QString& userid) {
    const std::optional<QJsonArray> named =
        rowsOf(QStringLiteral("SELECT name FROM customer WHERE userid = ?"), {userid});
    return named && !named->isEmpty() ? named->first().toArray().at(0).toString() : QString();
}

// Rows into the trash in one transaction with the deletion of the originals, then the
// documents after them. A crash between the two is finished at the next start.
TrashOutcome toTrash(const QString& kind, const QString& userid, const QString& sn,
                     const QJsonArray& customers, const QJsonArray& reports,
                     const QList<std::pair<QString, QVariantList>>& deletions, const QDateTime& now) {
    // The names are taken from the rows about to be deleted and also stored in the entry, which is
    // how restoreFromTrash() and settleTrash() know the files that belong to it.
    const QStringList documents = documentNames(reports);
    const QString key = entryKey(kind, userid, sn, now);
    // A deleted patient brings its own rows, with the name at index 2. A deleted report brings
    // none, so the name is looked up.
    const QString label =
        !customers.isEmpty() ? customers.first().toArray().at(2).toString() : patientName(userid);
    const QJsonObject content{{QStringLiteral("customer"), customers},
                              {kReport, reports},
                              {QStringLiteral("documents"), QJsonArray::fromStringList(documents)}};
    // The insert and the deletions run as one batch: a row is either live or in the trash, never
    // in both and never in neither.
    QList<std::pair<QString, QVariantList>> statements{
        {QStringLiteral("INSERT INTO trash (kind, userid, sn, label, deletedat, folder, content) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)"),
         {kind, userid, sn, label, stamp(now), key,
          QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))}}};
    statements += deletions;
    // Documents first, so that one that cannot move stops the deletion with nothing changed; a
    // crash before the rows are committed leaves a trash folder no entry names, which the next
    // start puts back.
    if (!moveDocuments(documents, reportsFolder(), folderOf(key))) {
        QDir().rmdir(folderOf(key)); // only when empty: nothing is lost
        return TrashOutcome::DocumentLocked;
    }
    stepReached("trash-documents-moved");
    // The files have already moved at this point, so a failed batch must bring them back, or the
    // live rows would name files that are no longer in ./reports.
    if (!UpdateDBTogether(statements)) {
        moveDocuments(documents, folderOf(key), reportsFolder());
        QDir().rmdir(folderOf(key)); // only when empty: nothing is lost
        return TrashOutcome::DatabaseFailed;
    }
    return TrashOutcome::Done;
}

// The entry's rows, and what it keeps of each report besides the row (scores, recording, on the
// server also the document bytes), unless a live report took the same number meanwhile.
QList<std::pair<QString, QVariantList>> purgeStatements(const StoredEntry& e) {
    // Entries for a patient or a replaced document hold no report rows, so for them this first
    // statement is the only one.
    QList<std::pair<QString, QVariantList>> statements{
        {QStringLiteral("DELETE FROM trash WHERE id = ?"), {e.entry.id}}};
    QStringList tables{QStringLiteral("report_score"), QStringLiteral("report_recording"),
                       QStringLiteral("report_visit")};
    if (onServer()) {
        tables << QStringLiteral("document");
    }
    for (const auto& row : e.content.value(kReport).toArray()) {
        const QString userid = row.toArray().at(1).toString();
        const QString sn = row.toArray().at(2).toString();
        for (const QString& table : std::as_const(tables)) {
            // A table name cannot be a bound value, so it is put in as text from the fixed list
            // above. Number and patient are bound twice, once for the deletion and once for the
            // check for a live report.
            statements.append({QStringLiteral("DELETE FROM %1 WHERE sn = ? AND userid = ? AND NOT EXISTS "
                                              "(SELECT 1 FROM report WHERE sn = ? AND userid = ?)")
                                   .arg(table),
                               {sn, userid, sn, userid}});
        }
    }
    return statements;
}

// The live document of report `sn` of `userid` whose file is called `name`; nothing when no
// live report names it (the report went meanwhile).
std::optional<QString> liveDocument(const QString& sn, const QString& userid, const QString& name) {
    // The path is returned as it is stored, not made absolute, because trashReplacedDocument() and
    // keepDocument() are given it in that form.
    const std::optional<QStringList> stored = reportDocuments(sn, userid);
    if (!stored) {
        return std::nullopt;
    }
    for (const QString& filepath : *stored) {
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
        if (!filepath.isEmpty() && QFileInfo(path).dir().absolutePath() == reportsFolder() &&
            QFileInfo(path).fileName() == name) {
            return filepath;
        }
    }
    return std::nullopt;
}

// The kept copy goes back over the document made since, which is kept in turn: nothing is lost
// whichever way the operator goes.
TrashOutcome restoreReplacedDocument(const StoredEntry& e) {
    // trashReplacedDocument() stores exactly one name. With damaged content the name is empty and
    // the entry counts as not found.
    const QString name = e.content.value(QStringLiteral("documents")).toArray().at(0).toString();
    const std::optional<QString> filepath = liveDocument(e.entry.sn, e.entry.userid, name);
    if (name.isEmpty() || !filepath) {
        return TrashOutcome::NotFound;
    }
    const QString kept = QDir(folderOf(e.folder)).filePath(name);
    if (!QFileInfo::exists(kept)) {
        // Kept on another workstation: the server holds its bytes.
        const QByteArray bytes = QByteArray::fromBase64(e.content.value(kBytes).toString().toLatin1());
        QString error;
        if (bytes.isEmpty() || !QDir().mkpath(folderOf(e.folder)) || !writeNewFile(kept, bytes, &error)) {
            return TrashOutcome::DocumentLocked;
        }
    }
    const QString live = QDir::cleanPath(QDir::current().absoluteFilePath(*filepath));
    // This makes a new trash entry by copying, so the live document remains in place until the
    // rename below. If the copy cannot be kept, the restore stops before anything is replaced.
    if (QFileInfo::exists(live)) {
        const KeptDocument current =
            trashReplacedDocument(e.entry.sn, e.entry.userid, *filepath, QDateTime::currentDateTime());
        if (current.outcome != TrashOutcome::Done) {
            return current.outcome;
        }
    }
    // One rename replaces the document: a reader sees the one or the other, never neither.
    if (std::rename(QFile::encodeName(kept).constData(), QFile::encodeName(live).constData()) != 0) {
        return TrashOutcome::DocumentLocked;
    }
    syncFolder(reportsFolder());
    // The document is back in ./reports by now, so a failure to store it on the server is logged
    // and does not undo the restore.
    if (const DocumentResult shared = keepDocument(e.entry.sn, e.entry.userid, *filepath); !shared.ok) {
        TLOG_ERROR(fmt("Report {0}: the document put back is not stored on the server", e.entry.sn));
    }
    // The entry goes only after its file is live, and the folder only after the entry. A crash
    // between these last two leaves an empty folder, which settleTrash() removes.
    if (!UpdateDB(QStringLiteral("DELETE FROM trash WHERE id = ?"), {e.entry.id})) {
        return TrashOutcome::DatabaseFailed;
    }
    QDir(folderOf(e.folder)).removeRecursively();
    return TrashOutcome::Done;
}

} // namespace

// Keeps a copy of a document that is about to be replaced; the file itself and the report's row
// are not touched. The returned id lets the caller take the entry back with
// dropReplacedDocument().
KeptDocument trashReplacedDocument(const QString& sn, const QString& userid, const QString& filepath,
                                   const QDateTime& now) {
    if (!trashAvailable()) {
        return {};
    }
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
    if (QFileInfo(path).dir().absolutePath() != reportsFolder() || !QFileInfo::exists(path)) {
        return {TrashOutcome::NotFound, 0};
    }
    const QString name = QFileInfo(path).fileName();
    const QString key = entryKey(kDocument, userid, sn, now);
    const QString kept = QDir(folderOf(key)).filePath(name);
    // From here on each failure removes the new folder with its copy, since settleTrash() would
    // treat a folder without an entry as an interrupted deletion.
    if (!QDir().mkpath(folderOf(key)) || !QFile::copy(path, kept)) {
        QDir(folderOf(key)).removeRecursively();
        return {TrashOutcome::DocumentLocked, 0};
    }
    syncFolder(folderOf(key));
    // Both row arrays stay empty because no row is deleted. Purging the entry therefore leaves the
    // scores and the recording of the report alone.
    QJsonObject content{{QStringLiteral("customer"), QJsonArray()},
                        {kReport, QJsonArray()},
                        {QStringLiteral("documents"), QJsonArray{name}}};
    if (onServer()) {
        // Every workstation lists the entry; the server keeps what it restores.
        QFile file(kept);
        if (!file.open(QIODevice::ReadOnly)) {
            QDir(folderOf(key)).removeRecursively();
            return {TrashOutcome::DocumentLocked, 0};
        }
        // JSON text cannot hold raw bytes, so they are stored as Base64, which takes four
        // characters for every three bytes.
        content.insert(kBytes, QString::fromLatin1(file.readAll().toBase64()));
    }
    if (!UpdateDB(QStringLiteral("INSERT INTO trash (kind, userid, sn, label, deletedat, folder, content) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  {kDocument, userid, sn, patientName(userid), stamp(now), key,
                   QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))})) {
        QDir(folderOf(key)).removeRecursively();
        return {TrashOutcome::DatabaseFailed, 0};
    }
    // The new row's id is found again through its folder name. When this lookup fails the entry is
    // stored all the same, and the id is returned as 0.
    const std::optional<QJsonArray> id =
        rowsOf(QStringLiteral("SELECT id FROM trash WHERE folder = ?"), {key});
    return {TrashOutcome::Done,
            id && !id->isEmpty() ? id->first().toArray().at(0).toVariant().toLongLong() : 0};
}

// Takes back an entry made by trashReplacedDocument(). The condition on the kind protects other
// entries: the folder of a deleted report holds the moved documents themselves, not copies, and
// would be lost with it.
void dropReplacedDocument(qint64 id) {
    const std::optional<QList<StoredEntry>> stored =
        storedEntries(QStringLiteral("WHERE id = ? AND kind = ?"), {id, kDocument});
    if (!stored || stored->isEmpty()) {
        return;
    }
    // If the row cannot be deleted the folder stays, so that the entry still has its file.
    if (UpdateDB(QStringLiteral("DELETE FROM trash WHERE id = ?"), {id})) {
        QDir(folderOf(stored->first().folder)).removeRecursively();
    }
}

bool trashAvailable() {
    return isDBOpen();
}

// Only the rows in `report` are deleted. Scores, recording and visit stay in their tables, so a
// restored report finds them again; purgeStatements() removes them with the entry.
TrashOutcome trashReport(const QString& sn, const QString& userid, const QDateTime& now) {
    const std::optional<QJsonArray> reports = rowsOf(
        QStringLiteral("SELECT %1 FROM report WHERE sn = ? AND userid = ? ORDER BY id").arg(kReportColumns),
        {sn, userid});
    if (!reports) {
        return TrashOutcome::DatabaseFailed;
    }
    if (reports->isEmpty()) {
        return TrashOutcome::NotFound;
    }
    return toTrash(kReport, userid, sn, {}, *reports,
                   {{QStringLiteral("DELETE FROM report WHERE sn = ? AND userid = ?"), {sn, userid}}}, now);
}

TrashOutcome trashPatient(const QString& userid, const QDateTime& now) {
    // The patient's reports stay where they are, as a final deletion leaves them.
    const std::optional<QJsonArray> customers =
        rowsOf(QStringLiteral("SELECT %1 FROM customer WHERE userid = ? ORDER BY id").arg(kCustomerColumns),
               {userid});
    if (!customers) {
        return TrashOutcome::DatabaseFailed;
    }
    if (customers->isEmpty()) {
        return TrashOutcome::NotFound;
    }
    // No report rows are passed, so no documents move and the entry's folder is empty.
    return toTrash(kPatient, userid, {}, *customers, {},
                   {{QStringLiteral("DELETE FROM customer WHERE userid = ?"), {userid}}}, now);
}

// Deletes a report by way of the trash, or for good through deleteReport() when no database is
// open, and answers in the terms of deleteReport() either way.
DeletedReport deleteReportKept(const QString& sn, const QString& userid, const QDateTime& now) {
    if (!trashAvailable()) {
        return deleteReport(sn, userid);
    }
    // Looked up before the deletion, because afterwards no row names the documents any more.
    const std::optional<QStringList> stored = reportDocuments(sn, userid);
    if (!stored) {
        return {ReportDeletion::DatabaseFailed, {}};
    }
    QStringList documents;
    for (const QString& filepath : *stored) {
        documents << QDir::cleanPath(QDir::current().absoluteFilePath(filepath));
    }
    switch (trashReport(sn, userid, now)) {
    case TrashOutcome::Done:
    case TrashOutcome::NotFound: // gone already: as the final deletion of no row
        return {ReportDeletion::Deleted, documents};
    case TrashOutcome::DocumentLocked:
        return {ReportDeletion::DocumentLocked, documents};
    case TrashOutcome::DatabaseFailed:
        break;
    }
    return {ReportDeletion::DatabaseFailed, documents};
}

bool deletePatientKept(const QString& userid, const QDateTime& now) {
    if (!trashAvailable()) {
        return deletePatient(userid);
    }
    const TrashOutcome outcome = trashPatient(userid, now);
    // A patient who is already gone counts as deleted, as a report does in deleteReportKept().
    return outcome == TrashOutcome::Done || outcome == TrashOutcome::NotFound;
}

std::optional<QList<TrashEntry>> trashEntries() {
    const std::optional<QList<StoredEntry>> stored = storedEntries({}, {});
    if (!stored) {
        return std::nullopt;
    }
    QList<TrashEntry> entries;
    for (const StoredEntry& e : *stored) {
        entries << e.entry;
    }
    return entries;
}

// Puts the entry's files and rows back and removes the entry. A replaced document has no rows to
// insert and goes its own way through restoreReplacedDocument().
TrashOutcome restoreFromTrash(qint64 id) {
    const std::optional<QList<StoredEntry>> stored = storedEntries(QStringLiteral("WHERE id = ?"), {id});
    if (!stored) {
        return TrashOutcome::DatabaseFailed;
    }
    if (stored->isEmpty()) {
        return TrashOutcome::NotFound;
    }
    const StoredEntry& e = stored->first();
    if (e.entry.kind == kDocument) {
        return restoreReplacedDocument(e);
    }
    const QStringList documents = e.content.value(QStringLiteral("documents")).toVariant().toStringList();
    // Checked before any move, because moveDocuments() skips a name missing from the trash folder
    // without looking at the target and so would not notice every name that is taken.
    for (const QString& name : documents) {
        if (QFileInfo::exists(QDir(reportsFolder()).filePath(name))) {
            return TrashOutcome::DocumentLocked; // a new document took the name meanwhile
        }
    }
    // Documents first: a crash before the rows are back leaves them named by the entry, and the
    // next start moves them to the trash again.
    if (!moveDocuments(documents, folderOf(e.folder), reportsFolder())) {
        return TrashOutcome::DocumentLocked;
    }
    QList<std::pair<QString, QVariantList>> statements;
    const auto add = [&statements](const QString& table, const QString& columns, const QJsonArray& rows) {
        // One mark per column, counted by the commas: the seven report columns have six commas,
        // which gives six times "?, " and a last "?". Each stored row must hold as many values.
        const QString marks =
            QStringLiteral("?, ").repeated(static_cast<int>(columns.count(QLatin1Char(',')))) +
            QStringLiteral("?");
        for (const auto& row : rows) {
            QVariantList values;
            for (const auto& value : row.toArray()) {
                values << variantOf(value);
            }
            statements.append(
                {QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns, marks), values});
        }
    };
    // The column lists include `id`, so rows come back under the ids they had.
    add(QStringLiteral("customer"), kCustomerColumns, e.content.value(QStringLiteral("customer")).toArray());
    add(kReport, kReportColumns, e.content.value(kReport).toArray());
    // Part of the same batch, so the entry disappears exactly when its rows are live again.
    statements.append({QStringLiteral("DELETE FROM trash WHERE id = ?"), {id}});
    if (!UpdateDBTogether(statements)) {
        moveDocuments(documents, reportsFolder(), folderOf(e.folder));
        return TrashOutcome::DatabaseFailed;
    }
    QDir(folderOf(e.folder)).removeRecursively(); // empty by now
    return TrashOutcome::Done;
}

namespace {

// The log names the documents by report number only; a folder left empty says so.
void logUndoneDeletion(const QString& folder, const QStringList& files) {
    if (files.isEmpty()) {
        TLOG_WARNING(
            fmt("Interrupted deletion undone: trash folder {0} held no document and is removed", folder));
        return;
    }
    QStringList logged;
    for (const QString& file : files) {
        logged << fileForLog(file);
    }
    TLOG_WARNING(fmt("Interrupted deletion undone: {0} put back", logged.join(QStringLiteral(", "))));
}

} // namespace

// Undoes deletions that never reached the database, finishes those whose files stayed behind, then
// purges entries older than `days`; returns how many were purged. It must not run while a deletion
// is under way here: until the rows are committed, that deletion's folder looks like an abandoned
// one.
int settleTrash(const QDateTime& now, int days) {
    if (!trashAvailable()) {
        return 0;
    }
    const std::optional<QList<StoredEntry>> stored = storedEntries({}, {});
    if (!stored) {
        return 0;
    }
    // Documents of rows that reached the trash while their files did not (a crash between the
    // two); a file a live report names stays where it is.
    const std::optional<QJsonArray> live =
        rowsOf(QStringLiteral("SELECT %1 FROM report").arg(kReportColumns), {});
    const QStringList liveNames = live ? documentNames(*live) : QStringList();
    // Trash folders no entry names: documents moved for a deletion whose rows were never
    // committed (a crash) go back under their names; any other file is left to the start's
    // recovery of ./reports.
    QSet<QString> folders;
    for (const StoredEntry& e : *stored) {
        folders.insert(e.folder);
    }
    const QDir trash(QDir::current().absoluteFilePath(QString::fromLatin1(TRASH_DIR)));
    for (const QString& folder : trash.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folders.contains(folder)) {
            continue;
        }
        // Hidden files are listed too, because rmdir() removes only an empty folder.
        const QStringList files = QDir(trash.filePath(folder)).entryList(QDir::Files | QDir::Hidden);
        // If one of the names is taken in ./reports nothing moves, and the folder stays for the
        // next call.
        if (moveDocuments(files, trash.filePath(folder), reportsFolder()) && trash.rmdir(folder)) {
            logUndoneDeletion(folder, files);
        }
    }
    int purged = 0;
    // With 30 days, an entry exactly 30 days old stays and one that is a second older goes.
    const QString cutoff = stamp(now.addDays(-days));
    for (const StoredEntry& e : *stored) {
        QStringList stray;
        for (const QString& name : e.content.value(QStringLiteral("documents")).toVariant().toStringList()) {
            // A replaced document usually shares its name with the live one, so the check against
            // the live names keeps that file in ./reports.
            if (live && !liveNames.contains(name) &&
                QFileInfo::exists(QDir(reportsFolder()).filePath(name))) {
                stray << name;
            }
        }
        // Done before the age check, so that when the entry is purged in the same pass, its late
        // files go with the folder.
        if (!stray.isEmpty() && moveDocuments(stray, reportsFolder(), folderOf(e.folder))) {
            TLOG_WARNING(fmt("Deletion of {0} {1} finished: documents moved to the trash", e.entry.kind,
                             e.entry.userid));
        }
        if (e.entry.deletedAt < cutoff) {
            // If the batch fails, entry and folder both stay and the next call tries again.
            if (UpdateDBTogether(purgeStatements(e))) {
                QDir(folderOf(e.folder)).removeRecursively();
                ++purged;
            }
        }
    }
    return purged;
}

// A missing setting gives the default silently, an unusable one with a warning: " 14 " is read as
// 14, while "0", "-3", "2.5" and empty text fall back. The lower limit of 1 keeps settleTrash()
// from purging entries made moments before.
int trashDays() {
    const std::optional<QString> value = configValue(QStringLiteral("Trash"), QStringLiteral("Days"));
    if (!value) {
        return DEFAULT_TRASH_DAYS;
    }
    bool ok = false;
    const int days = value->trimmed().toInt(&ok);
    if (!ok || days < 1) {
        TLOG_WARNING(fmt("config.ini [Trash] Days = {0} is not a whole number from 1; {1} used", *value,
                         QString::number(DEFAULT_TRASH_DAYS)));
        return DEFAULT_TRASH_DAYS;
    }
    return days;
}

} // namespace tavlin
