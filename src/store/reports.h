#pragma once
// Reports: every statement on `report`, and the deletion of a report with its documents.

#include "store/audit.h"
#include "store/mysqlite.h"
#include "store/visits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlin {

// One row of `report` as a new report is stored.
struct NewReport {
    QString userid;
    QString sn;
    QString reportdate;
    QString filepath;
    QString project;
    QString score;
};

// The reports of one patient for the history list: sn, reportdate, project, score, filepath,
// newest first (report numbers are time stamps of fixed width).
std::optional<ResultSet> selectReports(const QString& userid);

bool insertReport(const NewReport& report);

// A new report as one unit: its row (on the server with its document's bytes), its seventeen
// score texts, its recording, the visit it was made for and the audit entry `note`, in one
// transaction on both engines.
// True only when all are stored; a failure of any part stores none (logged). The document must
// be on disk before (the caller removes it when this fails and it is not kept otherwise).
bool storeReport(const NewReport& report, const QStringList& scores, const QByteArray& recording,
                 const VisitDetails& visit, const AuditNote& note);

// The stored document paths of report `sn` of `userid`, as stored; nothing when the lookup fails.
std::optional<QStringList> reportDocuments(const QString& sn, const QString& userid);

enum class ReportDeletion {
    Deleted,        // row and documents gone
    DocumentLocked, // a document could not be moved: nothing changed
    DatabaseFailed, // the lookup or the deletion failed: nothing changed
};

struct DeletedReport {
    ReportDeletion outcome = ReportDeletion::DatabaseFailed;
    // Absolute paths of the documents the report named (removed when `Deleted`), so that what
    // was made from them can go too.
    QStringList documents;
};

// Removes the rows of report `sn` of `userid` (only that patient's: a number repeated after a
// clock change may belong to another patient as well) and its documents under ./reports of the
// working directory. The documents are set aside first and removed only once the rows are
// gone, so that rows and files never disagree. Stored paths outside ./reports are left alone.
DeletedReport deleteReport(const QString& sn, const QString& userid);

// The name a document is set aside under while its report is deleted: short whatever the
// patient's name, in the document's folder. `index` tells several documents of one report apart.
QString asideName(const QString& sn, int index);

} // namespace tavlin
