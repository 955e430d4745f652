#pragma once
// Accounts: the changing statements on `user` (the checks are checkUser in mysqlite.h), and each
// account's role and state in `account_role`, keyed by the account's id. An account without a
// row there is an operator, enabled, with no forced change (ensureAccountRoles fills the rows in
// when the store opens).

#include "store/mysqlite.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

namespace tavlin {

// Account names are compared in their NFKC form (full-width letters, ligatures, compatibility
// spaces become their plain forms); case is kept, as the login always compared it. New and
// renamed accounts are stored in that form.
QString accountNameKey(const QString& name);

// Whether `name` (already trimmed) may name an account: in its NFKC form no character that cannot be seen or
// lets two names look alike: control and format characters (Cc, Cf: zero-width spaces and joiners, direction
// marks, soft hyphen), line and paragraph separators (Zl, Zp), surrogates, private-use and unassigned code
// points, the other default-ignorable code points (Hangul fillers, variation selectors, tags), the blank
// braille pattern, a combining mark with nothing before it, spaces other than U+0020, spaces at either end or
// two in a row. Letters of different scripts that look alike are not caught.
bool acceptableAccountName(const QString& name);

// `name` for the trail and the log: each character acceptableAccountName refuses as <U+XXXX>.
QString visibleAccountName(const QString& name);

// Renames every account named `oldName`; `stamp` goes into updatedate. False when not stored
// or when the new name is not acceptable.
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
// first login. Accounts of an earlier installation keep their passwords, but one whose password
// is empty or still `initialPassword` (the installation's) must change it at its next login; one
// without any stored password is logged by id (it cannot log in).
bool ensureAccountRoles(bool freshAdmin, const QString& initialPassword = {});

enum class LoginVerdict { Accepted, Refused, Failed };

struct LoginCheck {
    LoginVerdict verdict = LoginVerdict::Failed;
    Account account;  // the accepted account
    int failures = 0; // Refused: the most refusals in a row now stored for an account of that name
};

// As checkUser (clear passwords are replaced by their hash), but names compare by
// accountNameKey, a disabled account is refused like a wrong password, an account without a
// stored password (NULL) is refused alone and logged by id, and the accepted account comes back
// with its role and state; the empty clear password of an earlier installation opens it once,
// and it must then change it. A refusal counts for every account of that name (`now` is stored
// with it); an accepted login clears the account's count.
LoginCheck checkLogin(const QString& name, const QString& password,
                      const QDateTime& now = QDateTime::currentDateTime());

struct LoginFailures {
    int count = 0;  // refused in a row
    QDateTime last; // the last refusal; invalid when there was none
};

// The refusals in a row stored for the accounts of `name` (the most of them); none for an
// unknown name, nothing when the lookup fails.
std::optional<LoginFailures> loginFailures(const QString& name);

// Every account, by id; nothing when the lookup fails.
std::optional<QVector<Account>> listAccounts();
// The account with `id`; nothing when absent or the lookup fails.
std::optional<Account> accountById(qlonglong id);
// Whether an account other than `except` has a name of the same key (accountNameKey) as
// `name`; nothing when the lookup fails.
std::optional<bool> accountNameTaken(const QString& name, qlonglong except = 0);

enum class AccountChange { Done, Refused, Failed };

// A new enabled account that must change `hash`'s password at its first login, named by the
// key of `name`. Refused when the name is not acceptable or taken, or the hash is empty.
AccountChange addAccount(const QString& name, const QString& hash, Role role, const QString& stamp);

// Disables or enables an account. Disabling the last enabled administrator is refused: nobody
// could manage the accounts any more.
AccountChange setAccountDisabled(qlonglong id, bool disabled);

// Sets a new password chosen by an administrator; the account must change it at its next login.
AccountChange resetAccountPassword(qlonglong id, const QString& hash, const QString& stamp);

// The account's own new password: stored, and the forced change is done.
bool setOwnPassword(qlonglong id, const QString& hash, const QString& stamp);

// Renames one account by id (to the key of `newName`). False when not stored, or when the name
// is not acceptable or another account's.
bool renameAccountById(qlonglong id, const QString& newName, const QString& stamp);

} // namespace tavlin
