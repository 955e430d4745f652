#pragma once
// Reports made while the server could not be reached. The document is already in ./reports;
// its row waits as a small JSON file in ./reports/pending until the server takes it, so that
// nothing downloaded is lost when the server is away.

#include "store/reports.h"

#include <QList>
#include <QString>

namespace tavlin {

// The folder of the waiting rows, relative to the working directory.
QString pendingReportsDir();

struct PendingReport {
    NewReport row;
    bool claimed = false; // its number is already this workstation's on the server
};

// Writes the row to wait; false (logged) when it cannot be written.
bool keepPendingReport(const PendingReport& report);

// The rows waiting, oldest report first; unreadable files are logged and skipped.
QList<PendingReport> pendingReports();

struct PendingFlush {
    int stored = 0;  // rows the server took now
    int waiting = 0; // rows still waiting
};

// Tries to store every waiting row (its report number claimed first); a stored row's file is
// removed. Stops at the first failure, so that an absent server costs one try only.
PendingFlush storePendingReports();

} // namespace tavlin
