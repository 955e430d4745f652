#pragma once
// Recently deleted: a deleted patient or report keeps its rows, as they were,
// in `trash` and its documents in ./reports/trash/<entry>/ for a number of days, restorable in
// one step, then purged at a start. The customer and report tables keep their columns; a
// report's scores and recording stay in their tables until the purge.
// On the server the entries are shared by every workstation; the documents' bytes stay there
// until the purge, and ./reports/trash holds only this workstation's cached copies.

#include "store/reports.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlin {

inline constexpr char TRASH_DIR[] = "reports/trash";
inline constexpr int DEFAULT_TRASH_DAYS = 30;

// Whether deletions go to the trash here (a store is open).
bool trashAvailable();

enum class TrashOutcome {
    Done,
    NotFound,       // no such rows (or entry)
    DocumentLocked, // a document could not be moved: nothing changed
    DatabaseFailed, // nothing changed
};

struct TrashEntry {
    qint64 id = 0;
    QString kind; // "patient", "report" or "document" (a report's document replaced)
    QString userid;
    QString sn;        // reports only
    QString label;     // the patient's name
    QString deletedAt; // yyyy/MM/dd HH:mm:ss
    int reports = 0;
};

// A report (rows and documents) into the trash.
TrashOutcome trashReport(const QString& sn, const QString& userid, const QDateTime& now);
// A patient's rows into the trash (the reports stay, as with a final deletion).
TrashOutcome trashPatient(const QString& userid, const QDateTime& now);

// A copy of report `sn`'s document `filepath` (as its row names it) into the trash, as an entry
// of kind "document", before the document is replaced by one made again. Restoring the entry
// puts this copy back, and keeps the document it replaces as a new entry in turn.
struct KeptDocument {
    TrashOutcome outcome = TrashOutcome::DatabaseFailed;
    qint64 id = 0; // the entry, when Done
};
KeptDocument trashReplacedDocument(const QString& sn, const QString& userid, const QString& filepath,
                                   const QDateTime& now);
// Drops an entry made by trashReplacedDocument whose document was not replaced after all.
void dropReplacedDocument(qint64 id);

// The deletions of the pages: into the trash where it is available, else final as before.
DeletedReport deleteReportKept(const QString& sn, const QString& userid, const QDateTime& now);
bool deletePatientKept(const QString& userid, const QDateTime& now);

// Newest first; nothing when the lookup fails.
std::optional<QList<TrashEntry>> trashEntries();

// Puts the rows back as they were (same ids) and the documents under their names.
TrashOutcome restoreFromTrash(qint64 id);

// At start: finishes the document moves of entries whose rows were committed before a crash,
// and removes the entries (rows and documents) deleted more than `days` days before `now`.
// The number of entries purged.
int settleTrash(const QDateTime& now, int days);

// config.ini [Trash] Days, a whole number from 1; 30 when absent or refused.
int trashDays();

} // namespace tavlin
