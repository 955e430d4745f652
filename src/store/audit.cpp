/*
 * Appends entries to the audit table as a hash chain and checks that chain. Each chained entry
 * stores the id of its predecessor and a hash over the predecessor's hash and its own fields, so
 * verifyAuditChain can walk the entries by id and name the first one that does not fit. A single
 * start record says which older entries lie before the chain. Entries are built by chainedInsert
 * and are either stored at once by auditAs or handed out by auditStatement for the caller to run.
 * Account, workstation and clock are process-wide state without locking, set through the setters.
 */
#include "store/audit.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/text.h"
#include "store/mysqlite.h"

#include <QCryptographicHash>
#include <QSysInfo>

#include <array>

namespace tavlin {
namespace {

// Used by audit and auditStatement, and empty until setAuditAccount is called. auditAs takes its
// account as an argument instead.
QString g_account;
QString g_workstation;
// Not owned: a clock set here must stay alive as long as entries are made. Null means the system
// clock.
Clock* g_clock = nullptr;

// Declared early because startChainRecord stamps its record before the definition further down.
QDateTime now();

// The trail's guards (made by the schema's first step), by engine, with the statement that makes
// each again. The server's trigger refuses row changes and TRUNCATE alike, also for the table's
// owner, whom a REVOKE would not bind.
struct Guard {
    // Looked up in the database's trigger catalogue, so it must equal the name inside `statement`;
    // otherwise each check would miss the guard and make it again.
    const char* name;
    const char* statement;
};
// A SQLite trigger covers one kind of event, hence one for updates and one for deletes.
// RAISE(ABORT) makes the offending statement fail and undoes what it changed.
constexpr std::array<Guard, 2> kFileGuards = {{
    {"audit_no_update", "CREATE TRIGGER IF NOT EXISTS audit_no_update BEFORE UPDATE ON audit BEGIN SELECT "
                        "RAISE(ABORT, 'audit entries cannot be changed'); END;"},
    {"audit_no_delete", "CREATE TRIGGER IF NOT EXISTS audit_no_delete BEFORE DELETE ON audit BEGIN SELECT "
                        "RAISE(ABORT, 'audit entries cannot be deleted'); END;"},
}};
// Both triggers call audit_refuse(), which must already exist, as it is not made here. TRUNCATE
// visits no rows, so PostgreSQL takes only a statement-level trigger for it.
constexpr std::array<Guard, 2> kServerGuards = {{
    {"audit_no_change", "CREATE OR REPLACE TRIGGER audit_no_change BEFORE UPDATE OR DELETE ON audit FOR EACH "
                        "ROW EXECUTE FUNCTION audit_refuse();"},
    {"audit_no_truncate", "CREATE OR REPLACE TRIGGER audit_no_truncate BEFORE TRUNCATE ON audit FOR EACH "
                          "STATEMENT EXECUTE FUNCTION audit_refuse();"},
}};

// The default, id 0 without a hash, stands for an empty trail, so the first entry ever made has
// chain_prev 0.
struct ChainLink {
    qlonglong id = 0;
    QString hash;
};

// The fields an entry's hash covers, in this order.
struct ChainedFields {
    qlonglong chainPrev = 0;
    // entryTexts writes this order and verifyAuditChain rebuilds it from columns 1 to 7. Changing
    // it in one place, or adding a field, makes the hashes already stored fail the check.
    QStringList texts; // stamp, account, workstation, action, userid, sn, detail
};

// Each field with its length before it, so that no two different entries give the same bytes.
QString entryHash(const QString& previousHash, const ChainedFields& fields) {
    // The texts "ab" and "c" enter as "|2:ab|1:c", while "a" and "bc" enter as "|1:a|2:bc".
    // Lengths count UTF-8 bytes, not characters. The entry's own id is not covered: the database
    // assigns it during the insert, after the hash was made.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(previousHash.toLatin1());
    hash.addData(QByteArray("|") + QByteArray::number(fields.chainPrev));
    for (const QString& text : fields.texts) {
        const QByteArray bytes = text.toUtf8();
        hash.addData(QByteArray("|") + QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The entry with the highest id (id 0 and no hash when there is none).
std::optional<ChainLink> lastEntry() {
    std::optional<ResultSet> result =
        selectTable(QStringLiteral("select id, hash from audit order by id desc limit 1;"));
    if (!result) {
        return std::nullopt;
    }
    switch (result->next()) {
    case ResultSet::Read::Failed:
        return std::nullopt;
    case ResultSet::Read::End:
        return ChainLink{};
    case ResultSet::Read::Row:
        break;
    }
    // An entry from before the chain has a NULL hash, which becomes an empty text here. The first
    // chained entry is therefore hashed with an empty previous hash, just as verifyAuditChain
    // begins.
    return ChainLink{result->value(0).toLongLong(), result->value(1).toString()};
}

std::optional<qlonglong> countOf(const QString& sql, const QVariantList& values = {}) {
    std::optional<ResultSet> result = selectTable(sql, values);
    // A count query gives one row even when nothing matches, so a missing row is a failure and not
    // 0.
    if (!result || result->next() != ResultSet::Read::Row) {
        return std::nullopt;
    }
    return result->value(0).toLongLong();
}

// startAfter is the highest id outside the chain and earlier the number of entries up to it. Ids
// may have gaps, so the one cannot be derived from the other.
struct ChainStart {
    qlonglong startAfter = 0;
    qlonglong earlier = 0;
};

// The start record; nothing inside when there is none, nothing at all when the lookup failed.
std::optional<std::optional<ChainStart>> chainStart() {
    std::optional<ResultSet> result =
        selectTable(QStringLiteral("select start_after, earlier from audit_chain where one = 1;"));
    if (!result) {
        return std::nullopt;
    }
    switch (result->next()) {
    case ResultSet::Read::Failed:
        return std::nullopt;
    case ResultSet::Read::End:
        // The inner type is spelled out on purpose: a plain {} would empty the outer optional and
        // report a failed lookup instead of a missing record.
        return std::optional<ChainStart>();
    case ResultSet::Read::Row:
        break;
    }
    return std::optional<ChainStart>(
        ChainStart{result->value(0).toLongLong(), result->value(1).toLongLong()});
}

// Starts the chain after the entries there now, unless hashed entries show it had started:
// then its start record was removed, which verifyAuditChain reports.
void startChainRecord() {
    const std::optional<std::optional<ChainStart>> start = chainStart();
    // Stops when the lookup failed as well as when a record exists, because a start must not be
    // written on a guess.
    if (!start || *start) {
        return;
    }
    const std::optional<qlonglong> hashed =
        countOf(QStringLiteral("select count(*) from audit where hash is not null;"));
    const std::optional<ChainLink> last = lastEntry();
    const std::optional<qlonglong> earlier = countOf(QStringLiteral("select count(*) from audit;"));
    // A single failed query is enough to leave the chain unstarted; the next startAuditChain tries
    // again.
    if (!hashed || !last || !earlier || *hashed > 0) {
        return;
    }
    // With three unhashed entries, ids 1 to 3, this stores start_after 3 and earlier 3. If another
    // workstation stored its record first, the conflict clause keeps that one.
    if (!UpdateDB(
            QStringLiteral("insert into audit_chain(one, start_after, earlier, started) values(1, ?, ?, ?) "
                           "on conflict(one) do nothing;"),
            {last->id, *earlier, timeStamp(now())})) {
        return;
    }
    if (*earlier > 0) {
        TLOG_WARNING(fmt("Audit chain starts after entry {0}; the {1} entries before it are not chained",
                         QString::number(last->id), QString::number(*earlier)));
    }
}

// Builds the result of a check that ran and found a break. `at` is 0 when the problem cannot be
// tied to one entry, as with a missing start record.
AuditChainCheck brokenChain(qlonglong at, const QString& problem, qlonglong startsAfter,
                            const QString& stamp = {}) {
    return {true, false, at, stamp, startsAfter, problem};
}

QString workstation() {
    // Without a name set by setAuditWorkstation, the machine's host name is asked for at each
    // entry.
    return g_workstation.isEmpty() ? QSysInfo::machineHostName() : g_workstation;
}

QDateTime now() {
    return g_clock != nullptr ? g_clock->now() : systemClock().now();
}

// Each field goes through csvCell before the cells are joined, and each line ends in CR LF, as is
// usual for CSV.
void appendLine(QByteArray& out, const QStringList& fields) {
    QStringList cells;
    for (const QString& field : fields) {
        cells << csvCell(field);
    }
    out += cells.join(QLatin1Char(',')).toUtf8();
    out += "\r\n";
}

} // namespace

QString actionKey(Action action) {
    // The trail stores these texts and the hashes cover them, so changing one leaves older entries
    // with the former text. The switch has no default, which lets compilers warn about an
    // enumerator without a case; the last return serves values outside the enum.
    switch (action) {
    case Action::Login:
        return QStringLiteral("login");
    case Action::LoginFailed:
        return QStringLiteral("login-failed");
    case Action::PatientCreated:
        return QStringLiteral("patient-created");
    case Action::PatientChanged:
        return QStringLiteral("patient-changed");
    case Action::PatientDeleted:
        return QStringLiteral("patient-deleted");
    case Action::PatientRestored:
        return QStringLiteral("patient-restored");
    case Action::ReportMade:
        return QStringLiteral("report-made");
    case Action::ReportPreviewed:
        return QStringLiteral("report-previewed");
    case Action::ReportPrinted:
        return QStringLiteral("report-printed");
    case Action::ReportExported:
        return QStringLiteral("report-exported");
    case Action::ReportDeleted:
        return QStringLiteral("report-deleted");
    case Action::ReportRestored:
        return QStringLiteral("report-restored");
    case Action::PasswordChanged:
        return QStringLiteral("password-changed");
    case Action::NameChanged:
        return QStringLiteral("name-changed");
    case Action::AccountAdded:
        return QStringLiteral("account-added");
    case Action::AccountDisabled:
        return QStringLiteral("account-disabled");
    case Action::AccountEnabled:
        return QStringLiteral("account-enabled");
    case Action::PasswordReset:
        return QStringLiteral("password-reset");
    case Action::Backup:
        return QStringLiteral("backup");
    case Action::Restore:
        return QStringLiteral("restore");
    case Action::AuditExported:
        return QStringLiteral("audit-exported");
    }
    return QStringLiteral("unknown");
}

void checkAuditGuards() {
    const bool server = onServer();
    // to_regclass gives NULL for a table that does not exist instead of an error, so the count is
    // simply 0 there.
    const std::optional<qlonglong> table = countOf(
        server
            ? QStringLiteral("select count(*) from pg_class where oid = to_regclass('audit');")
            : QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = 'audit';"));
    if (!table || *table == 0) {
        return; // a new trail: its guards are made with it
    }
    const QString sql =
        server ? QStringLiteral("select count(*) from pg_trigger where tgrelid = to_regclass('audit') "
                                "and tgname = ?;")
               : QStringLiteral("select count(*) from sqlite_master where type = 'trigger' and name = ?;");
    // Both lists must have the same length: std::array carries its size in its type, and the
    // conditional needs one common type.
    const auto guards = server ? kServerGuards : kFileGuards;
    for (const Guard& guard : guards) {
        // Only a definite 0 counts as removed. A failed query gives nullopt, which is not equal to
        // 0, so it neither logs a removal nor makes the trigger again.
        if (countOf(sql, {QString::fromLatin1(guard.name)}) == std::optional<qlonglong>(0)) {
            TLOG_ERROR(fmt("Audit trail guard {0} was removed outside the program; made again",
                           QString::fromLatin1(guard.name)));
            UpdateDB(QString::fromLatin1(guard.statement));
        }
    }
}

void startAuditChain() {
    startChainRecord();
}

AuditChainCheck verifyAuditChain() {
    const std::optional<std::optional<ChainStart>> start = chainStart();
    const std::optional<qlonglong> hashed =
        countOf(QStringLiteral("select count(*) from audit where hash is not null;"));
    // A failed query yields the default result here and below, so a check that could not finish is
    // kept apart from a broken chain.
    if (!start || !hashed) {
        return {};
    }
    // Without a start record, a trail that has no hashes either has not begun its chain and counts
    // as intact. Hashed entries show that a record must have existed.
    if (!*start) {
        return *hashed > 0 ? brokenChain(0, QStringLiteral("the start record of the chain is missing"), 0)
                           : AuditChainCheck{true, true, 0, {}, 0, {}};
    }
    const ChainStart& from = **start;
    const std::optional<qlonglong> earlier =
        countOf(QStringLiteral("select count(*) from audit where id <= ?;"), {from.startAfter});
    if (!earlier) {
        return {};
    }
    // Entries before the chain have no hashes to compare, so they are checked by number alone.
    if (*earlier != from.earlier) {
        return brokenChain(0, QStringLiteral("entries made before the chain were removed"), from.startAfter);
    }
    std::optional<ResultSet> result = selectTable(
        QStringLiteral(
            "select id, stamp, account, workstation, action, userid, sn, detail, chain_prev, hash from "
            "audit where id > ? order by id;"),
        {from.startAfter});
    if (!result) {
        return {};
    }
    // The walk begins as if the last unchained entry had just been read. With a start after 3,
    // entry 4 must name 3; if entry 5 is then deleted, entry 6 still names 5 while the previous id
    // is 4, and the break is reported at 6.
    ChainLink previous{from.startAfter, QString()};
    for (;;) {
        switch (result->next()) {
        case ResultSet::Read::Failed:
            return {};
        case ResultSet::Read::End:
            return {true, true, 0, {}, from.startAfter, {}};
        case ResultSet::Read::Row:
            break;
        }
        const QVariantList& row = result->row();
        const qlonglong id = row.value(0).toLongLong();
        const QString stamp = row.value(1).toString();
        if (row.value(9).isNull()) {
            return brokenChain(id, QStringLiteral("an entry without a hash"), from.startAfter, stamp);
        }
        ChainedFields fields{row.value(8).toLongLong(), {}};
        for (int column = 1; column <= 7; ++column) {
            fields.texts << row.value(column).toString();
        }
        // Tested before the hash, since a removed predecessor would also spoil the hash and be
        // reported as a changed entry. NULL is asked for separately because it converts to 0,
        // which would match a chain that starts after 0.
        if (row.value(8).isNull() || fields.chainPrev != previous.id) {
            return brokenChain(id, QStringLiteral("entries before it were removed"), from.startAfter, stamp);
        }
        const QString hash = row.value(9).toString();
        // Uses the hash of the entry before, so a changed entry shows up at its own place, where
        // the walk stops.
        if (entryHash(previous.hash, fields) != hash) {
            return brokenChain(id, QStringLiteral("an entry was changed"), from.startAfter, stamp);
        }
        previous = {id, hash};
    }
}

void setAuditAccount(const QString& account) {
    g_account = account;
}

QString auditAccount() {
    return g_account;
}

void setAuditWorkstation(const QString& name) {
    g_workstation = name;
}

void setAuditClock(Clock* clock) {
    g_clock = clock;
}

bool audit(Action action, const QString& userid, const QString& sn, const QString& detail) {
    return auditAs(g_account, action, userid, sn, detail);
}

namespace {

QStringList entryTexts(const QString& account, Action action, const QString& userid, const QString& sn,
                       const QString& detail) {
    return {timeStamp(now()), account, workstation(), actionKey(action), userid, sn, detail};
}

// The insert of an entry chained after `last`. The unique chain_prev refuses it when another
// workstation appended after `last` meanwhile.
std::pair<QString, QVariantList> chainedInsert(const QStringList& texts, const ChainLink& last,
                                               bool skipWhenTaken) {
    QVariantList values;
    for (const QString& text : texts) {
        values << text;
    }
    // The seven texts, then the predecessor's id and the new hash, fill the nine placeholders in
    // column order.
    values << last.id << entryHash(last.hash, ChainedFields{last.id, texts});
    return {
        QStringLiteral(
            "insert into audit(stamp, account, workstation, action, userid, sn, detail, chain_prev, "
            "hash) values(?, ?, ?, ?, ?, ?, ?, ?, ?)") +
            (skipWhenTaken ? QStringLiteral(" on conflict(chain_prev) do nothing;") : QStringLiteral(";")),
        values};
}

} // namespace

std::optional<std::pair<QString, QVariantList>> auditStatement(const AuditNote& note, const QString& userid,
                                                               const QString& sn) {
    // The statement is tied to the entry that is last right now. It has to run before anything
    // else is appended, and two statements made without running the first would both claim the
    // same predecessor, which the unique chain_prev does not allow.
    const std::optional<ChainLink> last = lastEntry();
    if (!last) {
        return std::nullopt;
    }
    return chainedInsert(entryTexts(g_account, note.action, userid, sn, note.detail), *last, false);
}

std::optional<qlonglong> newestAuditEntry() {
    const std::optional<ChainLink> last = lastEntry();
    // An empty trail gives 0, a failed lookup nothing.
    return last ? std::optional<qlonglong>(last->id) : std::nullopt;
}

bool auditAs(const QString& account, Action action, const QString& userid, const QString& sn,
             const QString& detail) {
    // Built once, outside the loop, so a repeated attempt keeps the time of the event; only
    // predecessor and hash are made anew.
    const QStringList texts = entryTexts(account, action, userid, sn, detail);
    // Another workstation may append between reading the last entry and this insert: the
    // unique chain_prev leaves the second out, which is made again after the new last one.
    constexpr int kTries = 20;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::optional<ChainLink> last = lastEntry();
        if (!last) {
            break;
        }
        const auto [sql, values] = chainedInsert(texts, *last, true);
        const std::optional<int> stored = UpdateDBRows(sql, values);
        if (!stored) {
            break; // logged
        }
        // Zero rows mean that chain_prev was taken. If two workstations both read 7 as the last
        // id, one stores its entry as 8, and the other gets 0 rows, reads 8 and chains after it.
        // Database failures leave the loop at once, since repeating is meant for this conflict.
        if (*stored == 1) {
            return true;
        }
    }
    TLOG_ERROR(fmt("Audit entry {0} not stored", actionKey(action)));
    return false;
}

std::optional<QVector<AuditEntry>> readAudit(const AuditFilter& filter) {
    // The condition that is always true lets each filter below append " and ..." without knowing
    // whether it is the first. Filter values go in as bound parameters, in the order of their
    // placeholders.
    QString sql = QStringLiteral(
        "select stamp, account, workstation, action, userid, sn, detail from audit where 1 = 1");
    QVariantList values;
    if (filter.from.isValid()) {
        // Stamps are compared as text, which follows time because year, month and day come in that
        // order with fixed widths. Both days are included in full, so the same day in `from` and
        // `to` selects that whole day.
        sql += QStringLiteral(" and stamp >= ?");
        values << filter.from.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 00:00:00");
    }
    if (filter.to.isValid()) {
        sql += QStringLiteral(" and stamp <= ?");
        values << filter.to.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 23:59:59");
    }
    if (!filter.account.isEmpty()) {
        sql += QStringLiteral(" and account = ?");
        values << filter.account;
    }
    if (!filter.userid.isEmpty()) {
        sql += QStringLiteral(" and userid = ?");
        values << filter.userid;
    }
    // The id decides between entries of the same second, so they keep the order in which they were
    // appended.
    sql += QStringLiteral(" order by stamp, id;");
    std::optional<ResultSet> result = selectTable(sql, values);
    if (!result) {
        return std::nullopt;
    }
    QVector<AuditEntry> entries;
    for (;;) {
        switch (result->next()) {
        case ResultSet::Read::Failed:
            return std::nullopt;
        case ResultSet::Read::End:
            return entries;
        case ResultSet::Read::Row: {
            const QVariantList& row = result->row();
            entries.append({row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                            row.value(3).toString(), row.value(4).toString(), row.value(5).toString(),
                            row.value(6).toString()});
            break;
        }
        }
    }
}

QByteArray auditCsv(const QVector<AuditEntry>& entries) {
    // The UTF-8 byte order mark lets spreadsheet programs recognize the encoding, without which
    // names in other scripts may come out garbled.
    QByteArray out("\xEF\xBB\xBF");
    appendLine(out, {QStringLiteral("time"), QStringLiteral("account"), QStringLiteral("workstation"),
                     QStringLiteral("action"), QStringLiteral("patient ID"), QStringLiteral("report number"),
                     QStringLiteral("detail")});
    for (const AuditEntry& e : entries) {
        // The order must follow the headings above. The action is written as its stored key, not
        // translated.
        appendLine(out, {e.stamp, e.account, e.workstation, e.action, e.userid, e.sn, e.detail});
    }
    return out;
}

} // namespace tavlin
