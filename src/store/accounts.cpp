#include "store/accounts.h"

#include "base/log.h"
#include "store/password.h"

#include <vector>

namespace tavlin {
namespace {

const QString kAdministrator = QStringLiteral("administrator");
const QString kOperator = QStringLiteral("operator");

QString roleText(Role role) {
    return role == Role::Administrator ? kAdministrator : kOperator;
}

Role roleOf(const QVariant& value) {
    return value.toString() == kAdministrator ? Role::Administrator : Role::Operator;
}

// The columns every account lookup selects, in the order accountFromRow reads them.
const QString kAccountColumns = QStringLiteral(
    "select u.id, u.name, r.role, r.disabled, r.must_change, u.updatedate, u.password from \"user\" u "
    "left join account_role r on r.userid = u.id ");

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

struct StoredAccount {
    Account account;
    QVariant password;
    bool hasRole = false; // a row in account_role
};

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
            accounts.push_back({accountFromRow(result->row()), result->value(6), result->value(2).isValid()});
            break;
        }
    }
}

// Sets the role row of `id` (made when absent).
bool writeRole(qlonglong id, Role role, bool disabled, bool mustChange) {
    if (!UpdateDB(QStringLiteral("delete from account_role where userid = ?;"), {id})) {
        return false;
    }
    return UpdateDB(
        QStringLiteral("insert into account_role(userid, role, disabled, must_change) values(?, ?, ?, ?);"),
        {id, roleText(role), disabled ? 1 : 0, mustChange ? 1 : 0});
}

std::optional<int> enabledAdministrators() {
    std::optional<ResultSet> result =
        selectTable(QStringLiteral("select count(*) from \"user\" u join account_role r on r.userid = u.id "
                                   "where r.role = ? and r.disabled = 0;"),
                    {kAdministrator});
    if (!result || result->next() != ResultSet::Read::Row) {
        return std::nullopt;
    }
    return static_cast<int>(result->value(0).toLongLong());
}

} // namespace

bool renameAccount(const QString& oldName, const QString& newName, const QString& stamp) {
    return UpdateDB(QStringLiteral("update \"user\" set name=?, updatedate=? where name=?"),
                    {newName, stamp, oldName});
}

bool setPasswordHash(const QString& name, const QString& hash, const QString& stamp) {
    if (hash.isEmpty()) {
        return false;
    }
    return UpdateDB(QStringLiteral("update \"user\" set password=?, updatedate=? where name=?"),
                    {hash, stamp, name});
}

bool ensureAccountRoles(bool freshAdmin) {
    const std::optional<std::vector<StoredAccount>> accounts =
        readAccounts(QStringLiteral("order by u.id;"), {});
    if (!accounts) {
        return false;
    }
    bool administrator = false;
    for (const StoredAccount& stored : *accounts) {
        administrator = administrator || (stored.hasRole && stored.account.role == Role::Administrator);
    }
    bool ok = true;
    for (const StoredAccount& stored : *accounts) {
        if (stored.hasRole) {
            continue;
        }
        const Role role = administrator ? Role::Operator : Role::Administrator;
        administrator = true;
        // The account just made holds the password everybody can read in config.ini.
        ok = writeRole(stored.account.id, role, false, freshAdmin) && ok;
    }
    return ok;
}

LoginCheck checkLogin(const QString& name, const QString& password) {
    const std::optional<std::vector<StoredAccount>> accounts =
        readAccounts(QStringLiteral("where u.name = ? order by u.id;"), {name});
    if (!accounts) {
        return {LoginVerdict::Failed, {}};
    }
    for (const StoredAccount& stored : *accounts) {
        const QString value = stored.password.isNull() ? QString() : stored.password.toString();
        // The empty clear password of an earlier installation opens with the empty password.
        const bool emptyClear = !stored.password.isNull() && value.isEmpty() && password.isEmpty();
        if (!emptyClear && !verifyPassword(value, password)) {
            continue;
        }
        if (stored.account.disabled) {
            continue;
        }
        if (!isPasswordHash(value)) {
            const QString hash = hashPassword(password);
            if (hash.isEmpty() || !UpdateDB(QStringLiteral("update \"user\" set password = ? where id = ?;"),
                                            {hash, stored.account.id})) {
                TLOG_ERROR(QStringLiteral("Replacing a clear password by its hash failed"));
            }
        }
        return {LoginVerdict::Accepted, stored.account};
    }
    return {LoginVerdict::Refused, {}};
}

std::optional<QVector<Account>> listAccounts() {
    const std::optional<std::vector<StoredAccount>> accounts =
        readAccounts(QStringLiteral("order by u.id;"), {});
    if (!accounts) {
        return std::nullopt;
    }
    QVector<Account> out;
    for (const StoredAccount& stored : *accounts) {
        out.append(stored.account);
    }
    return out;
}

std::optional<Account> accountById(qlonglong id) {
    const std::optional<std::vector<StoredAccount>> accounts =
        readAccounts(QStringLiteral("where u.id = ?;"), {id});
    if (!accounts || accounts->empty()) {
        return std::nullopt;
    }
    return accounts->front().account;
}

std::optional<bool> accountNameTaken(const QString& name) {
    std::optional<ResultSet> result =
        selectTable(QStringLiteral("select count(*) from \"user\" where name = ?;"), {name});
    if (!result || result->next() != ResultSet::Read::Row) {
        return std::nullopt;
    }
    return result->value(0).toLongLong() != 0;
}

AccountChange addAccount(const QString& name, const QString& hash, Role role, const QString& stamp) {
    if (name.isEmpty() || hash.isEmpty()) {
        return AccountChange::Refused;
    }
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
    if (disabled && account->role == Role::Administrator && !account->disabled) {
        const std::optional<int> administrators = enabledAdministrators();
        if (!administrators) {
            return AccountChange::Failed;
        }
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
    return writeRole(id, account->role, account->disabled, false);
}

bool renameAccountById(qlonglong id, const QString& newName, const QString& stamp) {
    return UpdateDB(QStringLiteral("update \"user\" set name = ?, updatedate = ? where id = ?;"),
                    {newName, stamp, id});
}

} // namespace tavlin
