#pragma once
// The store's schema versions: one numbered list of steps (schema.cpp), each applied in one
// transaction and recorded in the table schema_version, on the file and on the server alike.

#include <QString>

class QSqlDatabase;

namespace tavlin {

// The newest schema version this program knows (the last step of the list).
int knownSchemaVersion();

struct SchemaState {
    enum class Verdict {
        Current,            // up to date (brought there now, or already)
        Newer,              // written by a newer program: nothing may be written
        NeedsAdministrator, // older, and this connection may not change the schema
        Failed,             // a step or the version could not be read or applied
    };
    Verdict verdict = Verdict::Failed;
    int found = 0;   // version the database held when opened (0: none recorded)
    int known = 0;   // knownSchemaVersion()
    QString program; // the program version that recorded `found` (empty when unknown)
    QString error;   // for the log
};

// Brings the schema of the open connection `db` up to date: the steps after the recorded
// version, each in a transaction of its own, under the server's advisory lock or the file's
// write lock so that two programs starting together apply each step once. A database of a
// release without the version table holds all or part of version 1 and is taken from 0.
SchemaState updateSchema(QSqlDatabase& db, bool server);

// The version recorded in the open database `db` with the program that recorded it; 0 when
// none is; nothing (with `error` set) when it cannot be read.
struct RecordedVersion {
    bool ok = false;
    int version = 0;
    QString program;
    QString error;
};
RecordedVersion recordedSchemaVersion(QSqlDatabase& db, bool server);

} // namespace tavlin
