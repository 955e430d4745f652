#pragma once
// Accounts: the changing statements on `user` (the checks are checkUser in mysqlite.h), and each
// account's role and state in `account_role`, keyed by the account's id. An account without a
// row there is an operator, enabled, with no forced change (ensureAccountRoles fills the rows in
// when the store opens).

#include "store/mysqlite.h"

#include <QString>
#include <QVector>

#include <optional>

namespace tavlin {

// Renames every account named `oldName`; `stamp` goes into updatedate. False when not stored.
bool renameAccount(const QString& oldName, const QString& newName, const QString& stamp);

// Stores `hash` (the stored form made by hashPassword) as the password of every account named
// `name`. An empty hash is refused: it would never match and would lock the account out.
bool setPasswordHash(const QString& name, const QString& hash, const QString& stamp);

enum class Role { Administrator, Operator };

struct Account {
    qlonglong id = 0;
    QString name;
    Role role = Role::Operator;
    bool disabled = false;
    bool mustChange = false; // the next login must set a new password first
    QString updatedate;
};

// Gives every account without a role row one: the first account (lowest id) an administrator
// when no administrator exists yet, the others operators. `freshAdmin`: the store has just made
// the account "admin" with the installation's initial password, which it must change at its
// first login. Accounts of an earlier installation keep their passwords as they are.
bool ensureAccountRoles(bool freshAdmin);

enum class LoginVerdict { Accepted, Refused, Failed };

struct LoginCheck {
    LoginVerdict verdict = LoginVerdict::Failed;
    Account account; // the accepted account
};

// As checkUser (clear passwords are replaced by their hash), but a disabled account is refused
// like a wrong password, and the accepted account comes back with its role and state.
LoginCheck checkLogin(const QString& name, const QString& password);

// Every account, by id; nothing when the lookup fails.
std::optional<QVector<Account>> listAccounts();
// The account with `id`; nothing when absent or the lookup fails.
std::optional<Account> accountById(qlonglong id);
// Whether an account is named `name`; nothing when the lookup fails.
std::optional<bool> accountNameTaken(const QString& name);

enum class AccountChange { Done, Refused, Failed };

// A new enabled account that must change `hash`'s password at its first login. Refused when
// the name is empty or taken, or the hash is empty.
AccountChange addAccount(const QString& name, const QString& hash, Role role, const QString& stamp);

// Disables or enables an account. Disabling the last enabled administrator is refused: nobody
// could manage the accounts any more.
AccountChange setAccountDisabled(qlonglong id, bool disabled);

// Sets a new password chosen by an administrator; the account must change it at its next login.
AccountChange resetAccountPassword(qlonglong id, const QString& hash, const QString& stamp);

// The account's own new password: stored, and the forced change is done.
bool setOwnPassword(qlonglong id, const QString& hash, const QString& stamp);

// Renames one account by id.
bool renameAccountById(qlonglong id, const QString& newName, const QString& stamp);

} // namespace tavlin
