/*
 * Stores login accounts over three tables: "user" holds name, password and stamp, account_role the
 * role and flags, login_failure the refusals in a row. Reads of whole accounts go through
 * readAccounts, which joins the first two, and role changes go through writeRole. Login and
 * duplicate checks compare normalized names in C++, so they load all accounts instead of asking
 * the database for one name. A database failure during a read travels upwards as nullopt, apart
 * from an empty result, and the public functions turn it into Failed, false or nullopt.
 */
#include "store/accounts.h"

#include "base/log.h"
#include "base/text.h"
#include "store/password.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace tavlin {
namespace {

// These texts are the stored form of a role. Changing one would make roleOf read existing
// administrator rows as operators.
const QString kAdministrator = QStringLiteral("administrator");
const QString kOperator = QStringLiteral("operator");

QString roleText(Role role) {
    return role == Role::Administrator ? kAdministrator : kOperator;
}

// Whatever is not exactly the administrator text, including the NULL of a missing role row, reads
// as operator, so an unknown value never grants more rights.
Role roleOf(const QVariant& value) {
    return value.toString() == kAdministrator ? Role::Administrator : Role::Operator;
}

// The columns every account lookup selects, in the order accountFromRow reads them.
const QString kAccountColumns = QStringLiteral(
    "select u.id, u.name, r.role, r.disabled, r.must_change, u.updatedate, u.password from \"user\" u "
    "left join account_role r on r.userid = u.id ");

// The flags of a missing role row are NULL and convert to 0, which gives an enabled account
// without a forced change. The password in column 6 is left out here and picked up by
// readAccounts.
Account accountFromRow(const QVariantList& row) {
    Account account;
    account.id = row.value(0).toLongLong();
    account.name = row.value(1).toString();
    account.role = roleOf(row.value(2));
    account.disabled = row.value(3).toLongLong() != 0;
    account.mustChange = row.value(4).toLongLong() != 0;
    account.updatedate = row.value(5).toString();
    return account;
}

// The password stays a QVariant because NULL (no password, no login) and an empty text (an empty
// clear password) are treated differently by checkLogin.
struct StoredAccount {
    Account account;
    QVariant password;
    bool hasRole = false; // a row in account_role
};

// `where` is appended directly behind the join, so it must be the whole rest of the statement,
// with condition, order and semicolon, and `values` must match its placeholders. A read that fails
// half way discards the rows already collected, so callers never work on a partial list.
std::optional<std::vector<StoredAccount>> readAccounts(const QString& where, const QVariantList& values) {
    std::optional<ResultSet> result = selectTable(kAccountColumns + where, values);
    if (!result) {
        return std::nullopt;
    }
    std::vector<StoredAccount> accounts;
    for (;;) {
        switch (result->next()) {
        case ResultSet::Read::Failed:
            return std::nullopt;
        case ResultSet::Read::End:
            return accounts;
        case ResultSet::Read::Row:
            // hasRole keeps what roleOf loses: a stored operator and a missing role row both give
            // Role::Operator, and ensureAccountRoles must tell them apart.
            accounts.push_back({accountFromRow(result->row()), result->value(6), result->value(2).isValid()});
            break;
        }
    }
}

// Sets the role row of `id` (made when absent).
bool writeRole(qlonglong id, Role role, bool disabled, bool mustChange) {
    // The row is replaced as a whole, so one insert serves both new and existing accounts. A
    // caller that changes a single flag must therefore pass the other values as it read them, or
    // they are overwritten.
    if (!UpdateDB(QStringLiteral("delete from account_role where userid = ?;"), {id})) {
        return false;
    }
    return UpdateDB(
        QStringLiteral("insert into account_role(userid, role, disabled, must_change) values(?, ?, ?, ?);"),
        {id, roleText(role), disabled ? 1 : 0, mustChange ? 1 : 0});
}

// Code points no name may hold although their category alone would let them in: the other
// default-ignorable ones (Hangul fillers, Khmer inherent vowels, Mongolian selectors, variation
// selectors, tags) and the blank braille pattern.
bool invisibleCodePoint(char32_t c) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    // Both ends of a range belong to it, and a single code point is written as a range of one.
    // U+FE0F, for example, falls into FE00 to FE0F. U+200B is not listed because refusedCategory
    // already catches it as a format character.
    static constexpr Range kRanges[] = {
        {0x034F, 0x034F}, {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
        {0x2800, 0x2800}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFFA0, 0xFFA0},
        {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// Categories not listed pass this test. Plain spaces and combining marks are among them, because
// whether they are allowed depends on their position, which refusedAt judges.
bool refusedCategory(QChar::Category category) {
    switch (category) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool isMark(QChar::Category category) {
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Whether code point `c` at `index` of `all` makes the name unacceptable.
bool refusedAt(const QVector<uint>& all, qsizetype index) {
    // The list holds whole code points rather than UTF-16 units, so a character above U+FFFF is
    // one element and its neighbours are real characters.
    const char32_t c = all[index];
    const QChar::Category category = QChar::category(c);
    if (refusedCategory(category) || invisibleCodePoint(c)) {
        return true;
    }
    if (category == QChar::Separator_Space) {
        const bool edge = index == 0 || index + 1 == all.size();
        // The edge test stands before the look at the previous element, so index 0 never reads
        // all[-1]. In "a  b" the first space passes and the second, at index 2, is refused because
        // index 1 is a space too.
        return c != U' ' || edge || all[index - 1] == U' ';
    }
    // A mark needs a character to sit on; after the first position there is one, so "e" followed
    // by U+0301 is accepted.
    return isMark(category) && index == 0;
}

// The accounts' ids and names, for comparing by key.
std::optional<std::vector<std::pair<qlonglong, QString>>> accountNames() {
    // Reads neither roles nor passwords, since accountNameTaken needs just the id to leave out and
    // the name to normalize.
    std::optional<ResultSet> result =
        selectTable(QStringLiteral("select id, name from \"user\" order by id;"));
    if (!result) {
        return std::nullopt;
    }
    std::vector<std::pair<qlonglong, QString>> names;
    for (;;) {
        switch (result->next()) {
        case ResultSet::Read::Failed:
            return std::nullopt;
        case ResultSet::Read::End:
            return names;
        case ResultSet::Read::Row:
            names.emplace_back(result->value(0).toLongLong(), result->value(1).toString());
            break;
        }
    }
}

// Every account whose name has the key of `name`, by id.
std::optional<std::vector<StoredAccount>> accountsNamed(const QString& name) {
    // Both sides are normalized, so a name stored in another form is still found: full-width
    // "ａｄｍｉｎ" finds "admin". Several stored names can share one key, which is why the result is a
    // list. It keeps the id order of the query, the order in which checkLogin tries the accounts.
    const std::optional<std::vector<StoredAccount>> all = readAccounts(QStringLiteral("order by u.id;"), {});
    if (!all) {
        return std::nullopt;
    }
    const QString key = accountNameKey(name);
    std::vector<StoredAccount> named;
    std::copy_if(all->begin(), all->end(), std::back_inserter(named),
                 [&key](const StoredAccount& stored) { return accountNameKey(stored.account.name) == key; });
    return named;
}

// One more refusal in a row for account `id`, at `now` (seconds since the epoch).
bool countLoginFailure(qlonglong id, const QDateTime& now) {
    // The database adds the one itself, so two workstations refusing at the same time do not
    // overwrite each other's count. The upsert needs a unique userid in login_failure. The time is
    // kept in whole seconds.
    return UpdateDB(
        QStringLiteral("insert into login_failure(userid, failures, last_failure) values(?, 1, ?) "
                       "on conflict(userid) do update set failures = login_failure.failures + 1, "
                       "last_failure = excluded.last_failure;"),
        {id, now.toSecsSinceEpoch()});
}

std::optional<LoginFailures> failuresOf(qlonglong id) {
    std::optional<ResultSet> result = selectTable(
        QStringLiteral("select failures, last_failure from login_failure where userid = ?;"), {id});
    if (!result) {
        return std::nullopt;
    }
    switch (result->next()) {
    case ResultSet::Read::Failed:
        return std::nullopt;
    case ResultSet::Read::End:
        // No row means no refusals: count 0 with an invalid time, which mostFailures skips when it
        // looks for the latest.
        return LoginFailures{};
    case ResultSet::Read::Row:
        break;
    }
    return LoginFailures{static_cast<int>(result->value(0).toLongLong()),
                         QDateTime::fromSecsSinceEpoch(result->value(1).toLongLong())};
}

// A right password ends the account's refusals in a row (written only when there were any).
void clearLoginFailures(qlonglong id) {
    const std::optional<LoginFailures> failures = failuresOf(id);
    // Returns only when the count is known to be 0. After a failed read the delete is still tried,
    // and its failure is merely logged, because the login has been accepted by then.
    if (failures && failures->count == 0) {
        return;
    }
    if (!UpdateDB(QStringLiteral("delete from login_failure where userid = ?;"), {id})) {
        TLOG_ERROR(fmt("Refused logins of account id {0} not cleared", QString::number(id)));
    }
}

// The most refusals in a row among `accounts` (with the latest of their times).
std::optional<LoginFailures> mostFailures(const std::vector<StoredAccount>& accounts) {
    LoginFailures most;
    for (const StoredAccount& stored : accounts) {
        const std::optional<LoginFailures> failures = failuresOf(stored.account.id);
        if (!failures) {
            return std::nullopt;
        }
        // Count and time are maximized separately and may come from different accounts: 2 refusals
        // at 10:00 and 5 at 09:00 give 5 and 10:00. An empty list leaves count 0 and an invalid
        // time.
        most.count = std::max(most.count, failures->count);
        if (failures->last.isValid() && (!most.last.isValid() || failures->last > most.last)) {
            most.last = failures->last;
        }
    }
    return most;
}

// A password nobody chose: empty, or the installation's initial one.
bool unchosenPassword(const QVariant& stored, const QString& initialPassword) {
    // NULL converts to an empty text, so an account without any password counts as unchosen too.
    const QString value = stored.toString();
    if (value.isEmpty()) {
        return true;
    }
    // An empty initialPassword means there is none to compare with. The stored value may be a
    // hash, so it goes through verifyPassword instead of a text comparison.
    return !initialPassword.isEmpty() && verifyPassword(value, initialPassword);
}

std::optional<int> enabledAdministrators() {
    std::optional<ResultSet> result =
        selectTable(QStringLiteral("select count(*) from \"user\" u join account_role r on r.userid = u.id "
                                   "where r.role = ? and r.disabled = 0;"),
                    {kAdministrator});
    // A count always yields one row, even when it is 0, so anything else is a failure and must not
    // be read as "no administrators".
    if (!result || result->next() != ResultSet::Read::Row) {
        return std::nullopt;
    }
    return static_cast<int>(result->value(0).toLongLong());
}

} // namespace

QString accountNameKey(const QString& name) {
    // Normalizing a second time changes nothing, so a name already in key form can be passed in
    // again, as addAccount does with accountNameTaken. Case matters: "Admin" and "admin" have
    // different keys.
    return name.normalized(QString::NormalizationForm_KC);
}

bool acceptableAccountName(const QString& name) {
    // The key is tested because it is what gets stored. Normalizing can bring in refused
    // characters: U+00B4 becomes a space followed by U+0301, so a name starting with it fails on
    // the leading space. An empty name passes the loop; addAccount tests for that itself.
    const QVector<uint> all = accountNameKey(name).toUcs4();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (refusedAt(all, i)) {
            return false;
        }
    }
    return true;
}

QString visibleAccountName(const QString& name) {
    // Works on the name as given, not on its key, so the output shows what was really typed. A
    // zero-width space between "a" and "b" gives "a<U+200B>b", and a no-break space, which the key
    // would turn into a plain one, appears as <U+00A0>.
    const QVector<uint> all = name.toUcs4();
    QString out;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (refusedAt(all, i)) {
            out += QStringLiteral("<U+%1>").arg(all[i], 4, 16, QLatin1Char('0')).toUpper();
        } else {
            const char32_t c = all[i];
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

bool renameAccount(const QString& oldName, const QString& newName, const QString& stamp) {
    if (!acceptableAccountName(newName)) {
        return false;
    }
    // The old name is compared by the database as it is passed, so it must be the stored spelling.
    // Only the new name is brought into key form.
    return UpdateDB(QStringLiteral("update \"user\" set name=?, updatedate=? where name=?"),
                    {accountNameKey(newName), stamp, oldName});
}

bool setPasswordHash(const QString& name, const QString& hash, const QString& stamp) {
    if (hash.isEmpty()) {
        return false;
    }
    // Leaves account_role alone, so a forced change stays due; setOwnPassword is the one that ends
    // it.
    return UpdateDB(QStringLiteral("update \"user\" set password=?, updatedate=? where name=?"),
                    {hash, stamp, name});
}

bool ensureAccountRoles(bool freshAdmin, const QString& initialPassword) {
    const std::optional<std::vector<StoredAccount>> accounts =
        readAccounts(QStringLiteral("order by u.id;"), {});
    if (!accounts) {
        return false;
    }
    bool administrator = false;
    // This pass has to finish before the first role is written. If id 1 has no role row and id 2
    // is an administrator, id 1 must become an operator, which is known only after id 2 was seen.
    // A disabled administrator counts here as well.
    for (const StoredAccount& stored : *accounts) {
        administrator = administrator || (stored.hasRole && stored.account.role == Role::Administrator);
    }
    bool ok = true;
    for (const StoredAccount& stored : *accounts) {
        if (stored.hasRole) {
            continue;
        }
        const Role role = administrator ? Role::Operator : Role::Administrator;
        // From here on the store has an administrator, so with ids 1, 2 and 3 all lacking rows, 1
        // becomes administrator and 2 and 3 operators.
        administrator = true;
        if (stored.password.isNull()) {
            TLOG_WARNING(fmt("Account id {0} has no stored password: it cannot log in",
                             QString::number(stored.account.id)));
        }
        // The account just made holds the password everybody can read in config.ini; an earlier
        // installation's may still hold it too, or none at all.
        const bool mustChange = freshAdmin || unchosenPassword(stored.password, initialPassword);
        // writeRole stands left of && so that it still runs after an earlier failure: the
        // remaining accounts get their rows, while the result stays false. Accounts given a row
        // are skipped on later calls, so an existing role or flag is not overwritten.
        ok = writeRole(stored.account.id, role, false, mustChange) && ok;
    }
    return ok;
}

LoginCheck checkLogin(const QString& name, const QString& password, const QDateTime& now) {
    // An unknown name gives an empty list, not a failure. It runs through both loops untouched and
    // ends as Refused with 0 failures, the same verdict as a wrong password.
    const std::optional<std::vector<StoredAccount>> accounts = accountsNamed(name);
    if (!accounts) {
        return {LoginVerdict::Failed, {}};
    }
    for (const StoredAccount& stored : *accounts) {
        if (stored.password.isNull()) {
            // Refuses this account alone; the others of the name are still tried.
            TLOG_WARNING(fmt("Login refused: account id {0} has no stored password",
                             QString::number(stored.account.id)));
            continue;
        }
        const QString value = stored.password.toString();
        // The empty clear password of an earlier installation opens with the empty password.
        const bool emptyClear = !stored.password.isNull() && value.isEmpty() && password.isEmpty();
        // A stored empty text is accepted for an empty input by emptyClear alone; other
        // combinations are left to verifyPassword. A mismatch moves on to the next account of the
        // same key instead of ending the login.
        if (!emptyClear && !verifyPassword(value, password)) {
            continue;
        }
        if (stored.account.disabled) {
            continue;
        }
        // The typed password has just matched, so it can be hashed in place of the clear one. If
        // that fails the login still goes on, and the clear value remains to be replaced at the
        // next one. updatedate is not touched.
        if (!isPasswordHash(value)) {
            const QString hash = hashPassword(password);
            if (hash.isEmpty() || !UpdateDB(QStringLiteral("update \"user\" set password = ? where id = ?;"),
                                            {hash, stored.account.id})) {
                TLOG_ERROR(QStringLiteral("Replacing a clear password by its hash failed"));
            }
        }
        clearLoginFailures(stored.account.id);
        Account account = stored.account;
        if (emptyClear && !account.mustChange) {
            // Nobody chose the empty password an earlier installation left: it is changed now,
            // and stays due (once hashed it can no longer be told from a chosen one).
            account.mustChange = true;
            // The returned copy already carries the flag, so the change is due in this login even
            // when storing it fails.
            if (!writeRole(account.id, account.role, account.disabled, true)) {
                TLOG_ERROR(
                    fmt("Forced password change of account id {0} not stored", QString::number(account.id)));
            }
        }
        return {LoginVerdict::Accepted, account};
    }
    // Reached only when no account was accepted. Counting comes before mostFailures so that the
    // returned number includes this refusal: 2 stored before gives 3.
    for (const StoredAccount& stored : *accounts) {
        if (!countLoginFailure(stored.account.id, now)) {
            TLOG_ERROR(
                fmt("Refused login of account id {0} not counted", QString::number(stored.account.id)));
        }
    }
    // When the counts cannot be read the verdict is still Refused, with 0 failures reported.
    const std::optional<LoginFailures> failures = mostFailures(*accounts);
    return {LoginVerdict::Refused, {}, failures ? failures->count : 0};
}

std::optional<LoginFailures> loginFailures(const QString& name) {
    const std::optional<std::vector<StoredAccount>> accounts = accountsNamed(name);
    if (!accounts) {
        return std::nullopt;
    }
    return mostFailures(*accounts);
}

std::optional<QVector<Account>> listAccounts() {
    const std::optional<std::vector<StoredAccount>> accounts =
        readAccounts(QStringLiteral("order by u.id;"), {});
    if (!accounts) {
        return std::nullopt;
    }
    QVector<Account> out;
    // Only the Account part is copied, so stored passwords do not leave with the list.
    for (const StoredAccount& stored : *accounts) {
        out.append(stored.account);
    }
    return out;
}

std::optional<Account> accountById(qlonglong id) {
    const std::optional<std::vector<StoredAccount>> accounts =
        readAccounts(QStringLiteral("where u.id = ?;"), {id});
    // An absent id and a failed lookup look the same to callers; setAccountDisabled and
    // resetAccountPassword report Failed for both.
    if (!accounts || accounts->empty()) {
        return std::nullopt;
    }
    return accounts->front().account;
}

std::optional<bool> accountNameTaken(const QString& name, qlonglong except) {
    const std::optional<std::vector<std::pair<qlonglong, QString>>> names = accountNames();
    if (!names) {
        return std::nullopt;
    }
    const QString key = accountNameKey(name);
    // Leaving out `except` lets an account be renamed to another spelling of its own key without
    // colliding with itself.
    return std::any_of(names->begin(), names->end(), [&key, except](const auto& account) {
        return account.first != except && accountNameKey(account.second) == key;
    });
}

AccountChange addAccount(const QString& typedName, const QString& hash, Role role, const QString& stamp) {
    // Refused means a rule said no before anything was written; Failed means the database did not
    // do its part.
    if (typedName.isEmpty() || !acceptableAccountName(typedName) || hash.isEmpty()) {
        return AccountChange::Refused;
    }
    const QString name = accountNameKey(typedName);
    const std::optional<bool> taken = accountNameTaken(name);
    if (!taken) {
        return AccountChange::Failed;
    }
    if (*taken) {
        return AccountChange::Refused;
    }
    if (!UpdateDB(QStringLiteral("insert into \"user\"(name, password, updatedate) values(?, ?, ?);"),
                  {name, hash, stamp})) {
        return AccountChange::Failed;
    }
    // The new id is needed for the role row, and it is found by reading the name back. The insert
    // stored the key form, so the exact comparison finds it, and the descending order puts the
    // newest account first.
    const std::optional<std::vector<StoredAccount>> added =
        readAccounts(QStringLiteral("where u.name = ? order by u.id desc;"), {name});
    if (!added || added->empty()) {
        return AccountChange::Failed;
    }
    return writeRole(added->front().account.id, role, false, true) ? AccountChange::Done
                                                                   : AccountChange::Failed;
}

AccountChange setAccountDisabled(qlonglong id, bool disabled) {
    const std::optional<Account> account = accountById(id);
    if (!account) {
        return AccountChange::Failed;
    }
    // Only an enabled administrator who is to be disabled needs the count. Enabling, operators and
    // administrators already disabled cannot lower the number of enabled administrators.
    if (disabled && account->role == Role::Administrator && !account->disabled) {
        const std::optional<int> administrators = enabledAdministrators();
        if (!administrators) {
            return AccountChange::Failed;
        }
        // The count still includes this account: with 2 one remains afterwards, with 1 none would.
        if (*administrators <= 1) {
            return AccountChange::Refused;
        }
    }
    return writeRole(id, account->role, disabled, account->mustChange) ? AccountChange::Done
                                                                       : AccountChange::Failed;
}

AccountChange resetAccountPassword(qlonglong id, const QString& hash, const QString& stamp) {
    const std::optional<Account> account = accountById(id);
    if (!account) {
        return AccountChange::Failed;
    }
    if (hash.isEmpty()) {
        return AccountChange::Refused;
    }
    if (!UpdateDB(QStringLiteral("update \"user\" set password = ?, updatedate = ? where id = ?;"),
                  {hash, stamp, id})) {
        return AccountChange::Failed;
    }
    // Role and disabled state are written back as read, so a reset does not enable a disabled
    // account.
    return writeRole(id, account->role, account->disabled, true) ? AccountChange::Done
                                                                 : AccountChange::Failed;
}

bool setOwnPassword(qlonglong id, const QString& hash, const QString& stamp) {
    const std::optional<Account> account = accountById(id);
    if (!account || hash.isEmpty()) {
        return false;
    }
    if (!UpdateDB(QStringLiteral("update \"user\" set password = ?, updatedate = ? where id = ?;"),
                  {hash, stamp, id})) {
        return false;
    }
    // The forced change is lifted only after the new password was stored; a failed update above
    // leaves it due.
    return writeRole(id, account->role, account->disabled, false);
}

bool renameAccountById(qlonglong id, const QString& newName, const QString& stamp) {
    // A failed lookup counts as taken, so no rename happens without knowing that the name is free.
    if (!acceptableAccountName(newName) || accountNameTaken(newName, id).value_or(true)) {
        return false;
    }
    return UpdateDB(QStringLiteral("update \"user\" set name = ?, updatedate = ? where id = ?;"),
                    {accountNameKey(newName), stamp, id});
}

} // namespace tavlin
