/*
 * Moves a report's document between its file under ./reports and the server's document table.
 * Storing reads the file and upserts its bytes; fetching selects them back and writes the file
 * only if it is absent; deleting clears both places. Failures come back as a DocumentResult with a
 * text, and nothing is logged here. Paths are relative, so they resolve against the process's
 * working directory.
 */
#include "store/documents.h"

#include "base/text.h"
#include "store/mysqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tavlin {
namespace {

DocumentResult failed(const QString& why) {
    return {false, why};
}

std::optional<QByteArray> readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = fmt("Cannot read {0}: {1}", path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = fmt("Cannot create the folder of {0}", path);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(); if open or
    // write fails first, the target keeps its earlier content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = fmt("Cannot write {0}: {1}", path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

bool isReportsPath(const QString& filepath) {
    if (filepath.isEmpty() || QDir::isAbsolutePath(filepath)) {
        return false;
    }
    // Cleaning resolves inner dots before the prefix test: "reports/a/../b.pdf" becomes
    // "reports/b.pdf" and passes, "reports/../b.pdf" becomes "b.pdf" and is refused.
    const QString clean = QDir::cleanPath(filepath);
    return clean.startsWith(QLatin1String("reports/")) && !clean.contains(QLatin1String("/../")) &&
           clean.size() > int(sizeof("reports/") - 1);
}

DocumentResult keepDocument(const QString& sn, const QString& userid, const QString& filepath) {
    if (!isReportsPath(filepath)) {
        return failed(fmt("Report {0} names no document under ./reports", sn));
    }
    if (!onServer()) {
        return {true, {}};
    }
    QString error;
    const std::optional<QByteArray> bytes = readFile(filepath, &error);
    if (!bytes) {
        return failed(error);
    }
    // UpdateDB commits at once, together with any batch statements still pending.
    if (!UpdateDB(QStringLiteral("insert into document(sn, userid, content) values(?, ?, ?) "
                                 "on conflict (sn, userid) do update set content = excluded.content;"),
                  {sn, userid, *bytes})) {
        return failed(fmt("Document of report {0} not stored on the server", sn));
    }
    return {true, {}};
}

std::optional<QByteArray> serverDocument(const QString& sn, const QString& userid) {
    std::optional<ResultSet> result = selectTable(
        QStringLiteral("select content from document where sn = ? and userid = ?;"), {sn, userid});
    if (!result || result->next() != ResultSet::Read::Row) {
        return std::nullopt;
    }
    return result->value(0).toByteArray();
}

DocumentResult fetchDocument(const QString& sn, const QString& userid, const QString& filepath) {
    if (!isReportsPath(filepath)) {
        return failed(fmt("Report {0} names no document under ./reports", sn));
    }
    // A file already present is used as it stands, without asking the server or comparing bytes.
    if (QFileInfo::exists(filepath)) {
        return {true, {}};
    }
    if (!onServer()) {
        return failed(fmt("Document {0} of report {1} is missing", filepath, sn));
    }
    const std::optional<QByteArray> bytes = serverDocument(sn, userid);
    if (!bytes) {
        return failed(fmt("The server keeps no document of report {0}", sn));
    }
    QString error;
    if (!writeAtomically(filepath, *bytes, &error)) {
        return failed(error);
    }
    return {true, {}};
}

DocumentResult deleteDocument(const QString& sn, const QString& userid, const QString& filepath) {
    // The server goes first: if its delete fails, the local file stays and the call can be
    // repeated. Deleting no row counts as success.
    if (onServer() &&
        !UpdateDB(QStringLiteral("delete from document where sn = ? and userid = ?;"), {sn, userid})) {
        return failed(fmt("Document of report {0} not deleted on the server", sn));
    }
    // A path outside ./reports is never removed from disk; like an absent file, it is skipped
    // without an error.
    if (isReportsPath(filepath) && QFileInfo::exists(filepath) && !QFile::remove(filepath)) {
        return failed(fmt("Report document {0} cannot be removed", filepath));
    }
    return {true, {}};
}

} // namespace tavlin
