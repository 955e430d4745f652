#pragma once
// Moving a clinic onto the server: the records of an existing info.sqlite (with the scores and
// recordings kept beside its reports) and the documents of its ./reports are copied into the
// open server store once. A second run copies nothing new;
// a server that already holds other records is refused unless merging was asked for.

#include <QString>
#include <QStringList>

namespace tavlin {

struct CopyOptions {
    QString sourceDir; // holds info.sqlite and reports/
    bool merge = false;
};

struct CopyCount {
    int inSource = 0;
    int copied = 0;
    int alreadyThere = 0;
};

struct CopyOutcome {
    bool ok = false;
    QString error;
    CopyCount patients;
    CopyCount reports;
    CopyCount accounts;
    CopyCount documents;
    CopyCount scores;             // rows of report_score
    CopyCount recordings;         // compared byte for byte
    QStringList missingDocuments; // stored paths whose file is not in the source
    QStringList notes;            // what was left out on purpose, for the operator
};

// Needs the store open on the server. Verifies afterwards that every source row is there and
// every document's bytes equal the file's.
CopyOutcome copyToServer(const CopyOptions& options);

} // namespace tavlin
