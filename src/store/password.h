#pragma once
// Stored form of account passwords: argon2id strings made by libsodium. A stored value without
// the argon2id marker is a clear password left by an earlier installation.

#include <QString>

namespace tavlin {

// The stored form of `password`, with a fresh salt on every call. Empty when hashing fails
// (out of memory); an empty stored value never matches.
QString hashPassword(const QString& password);

// True when `password` matches `stored`, whether `stored` is a hash or a clear value.
// Empty, NULL or malformed stored values never match.
bool verifyPassword(const QString& stored, const QString& password);

// True when `stored` is in the hash form (needs no conversion).
bool isPasswordHash(const QString& stored);

} // namespace tavlin
