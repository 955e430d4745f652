#pragma once
// The working directory at start: what a crash interrupted is finished or undone, and the
// patient data is made readable by its owner only.

#include <QString>
#include <QStringList>

namespace tavlin {

inline constexpr char RECOVERED_DIR[] = "reports/recovered";

struct Recovery {
    QStringList putBack;   // documents set aside for a deletion whose row is still there
    QStringList recovered; // names (in ./reports) moved to ./reports/recovered
    QStringList failed;    // names that could not be moved (logged)
    // Preview PDFs whose document is gone, and those earlier versions moved to
    // ./reports/recovered although their document is still there: removed.
    QStringList staleRemoved;
};

// With the store open: a document set aside for deletion whose report row still exists is put
// back under its name; hidden partial documents, documents set aside whose row is gone and
// documents no row names are moved to ./reports/recovered and logged, never removed. A preview
// PDF ("X.pdf" beside "X.docx") is a cache: left while its document is there or named by a
// row, removed once neither.
Recovery recoverReports();

// Mode 700 for folders and 600 for files: the working directory (unless `keepFolderMode`, e.g.
// when it is the program's own), info.sqlite and its journals, config.ini, the lock file, and
// everything under ./log, ./reports, ./backup and ./restored-aside. Symbolic links (to shared
// program files) and what another user owns are left alone. The paths that could not be
// changed, for the log. A folder whose owner lacked a right (made read-only by hand) gets it
// back, and the log says so with the old and new modes.
QStringList makeWorkingDataPrivate(bool keepFolderMode = false);

} // namespace tavlin
