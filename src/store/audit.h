#pragma once
// The audit trail: an append-only record of who did what, when and where. The table refuses
// UPDATE and DELETE on both engines (triggers); this module offers only append and read.
// Never put a patient's name or a password into `detail`.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <optional>
#include <utility>

namespace tavlin {

class Clock;

enum class Action {
    Login,
    LoginFailed,
    PatientCreated,
    PatientChanged,
    PatientDeleted,
    PatientRestored,
    ReportMade,
    ReportPreviewed,
    ReportPrinted,
    ReportExported,
    ReportDeleted,
    ReportRestored,
    PasswordChanged,
    NameChanged,
    AccountAdded,
    AccountDisabled,
    AccountEnabled,
    PasswordReset,
    Backup,
    Restore,
    AuditExported,
};

// The stable key an action is stored as ("login", "patient-created", ...).
QString actionKey(Action action);

// Logs each guard (trigger) of `audit` that was removed outside the program and makes it again.
// Called where the store opens, after the schema's steps.
void checkAuditGuards();

// The chain of entries: each entry made by this version holds `chain_prev` (the id of the entry
// before it, unique) and `hash`, the SHA-256 (hex) of the previous entry's hash and its own
// fields (the columns and `audit_chain` are a step of the schema). Writes the start record when
// absent: the chain starts after the entries already there (logged). Called where the store
// opens, after the schema's steps.
void startAuditChain();

struct AuditChainCheck {
    bool read = false;         // false: the lookup failed (logged)
    bool intact = true;        // false: an entry was removed, changed or added outside the program
    qlonglong brokenAt = 0;    // the first entry where the chain does not hold; 0: its start
    QString brokenStamp;       // that entry's time stamp as stored
    qlonglong startsAfter = 0; // entries up to this id were made before the chain and are not covered
    QString problem;           // what does not hold, for the log
};

// Walks the chain from its start (both engines).
AuditChainCheck verifyAuditChain();

// Who is acting from now on (the logged-in account's name; empty before a login), on which
// workstation (the host name unless set), and the clock of the stamps (nullptr: the system's).
void setAuditAccount(const QString& account);
[[nodiscard]] QString auditAccount();
void setAuditWorkstation(const QString& workstation);
void setAuditClock(Clock* clock);

// Appends one entry for the current account. `userid` and `sn` may be empty. False when it was
// not stored (logged); the action itself goes on.
bool audit(Action action, const QString& userid = {}, const QString& sn = {}, const QString& detail = {});
// As audit, naming the account explicitly (a failed login names what was typed, if it exists).
bool auditAs(const QString& account, Action action, const QString& userid = {}, const QString& sn = {},
             const QString& detail = {});

// An entry recorded together with what it records (in the same transaction).
struct AuditNote {
    Action action;
    QString detail;
};

// The statement appending the entry `note` for the current account, chained after the newest
// entry now, for a caller that stores it in one transaction with the change it records; nothing
// when the trail cannot be read. The transaction fails when another workstation appended
// meanwhile: the caller builds the statement again (see newestAuditEntry).
std::optional<std::pair<QString, QVariantList>> auditStatement(const AuditNote& note, const QString& userid,
                                                               const QString& sn);
// The id of the newest entry (0 when there is none); nothing when the lookup fails.
std::optional<qlonglong> newestAuditEntry();

struct AuditEntry {
    QString stamp; // "yyyy/MM/dd HH:mm:ss"
    QString account;
    QString workstation;
    QString action; // actionKey
    QString userid;
    QString sn;
    QString detail;
};

// Empty fields do not filter; the dates are inclusive.
struct AuditFilter {
    QDate from;
    QDate to;
    QString account;
    QString userid;
};

// Entries matching `filter`, oldest first; nothing when the lookup fails.
std::optional<QVector<AuditEntry>> readAudit(const AuditFilter& filter);

// The entries as CSV (RFC 4180, CRLF, UTF-8 with byte order mark), with a header row.
QByteArray auditCsv(const QVector<AuditEntry>& entries);

} // namespace tavlin
