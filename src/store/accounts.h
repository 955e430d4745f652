#pragma once
// Accounts: the changing statements on `user` (the checks are checkUser in mysqlite.h).

#include <QString>

namespace tavlin {

// Renames every account named `oldName`; `stamp` goes into updatedate. False when not stored.
bool renameAccount(const QString& oldName, const QString& newName, const QString& stamp);

// Stores `hash` (the stored form made by hashPassword) as the password of every account named
// `name`. An empty hash is refused: it would never match and would lock the account out.
bool setPasswordHash(const QString& name, const QString& hash, const QString& stamp);

} // namespace tavlin
