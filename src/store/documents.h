#pragma once
// Report documents. In the file store a report's document is the file its `filepath` names
// under ./reports, nothing more. On the server its bytes are kept there too, keyed by report
// number and patient id, so that every workstation can show and print it: ./reports is then
// a local cache, filled on demand.

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavlin {

struct DocumentResult {
    bool ok = false;
    QString error; // for the log
};

// True when `filepath` is a relative path inside ./reports (the form `filepath` is stored in).
bool isReportsPath(const QString& filepath);

// After the report's document was written to `filepath`: on the server its bytes are stored
// (replacing earlier ones of the same report); in the file store nothing is to be done.
DocumentResult keepDocument(const QString& sn, const QString& userid, const QString& filepath);

// Makes sure the document is at `filepath` before it is shown or printed. On the server a
// missing cache file is fetched and written atomically (a reader never sees half a file).
DocumentResult fetchDocument(const QString& sn, const QString& userid, const QString& filepath);

// Removes the document: the server's copy and the local file.
DocumentResult deleteDocument(const QString& sn, const QString& userid, const QString& filepath);

// The bytes the server keeps for a report; nothing when it keeps none or the query fails.
std::optional<QByteArray> serverDocument(const QString& sn, const QString& userid);

} // namespace tavlin
