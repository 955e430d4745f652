/*
 * Makes and checks the stored form of passwords with libsodium. The marker at the start of a
 * stored value decides whether verifyPassword lets libsodium check a hash or compares clear texts
 * through their digests. Both public operations on passwords first need the library initialised,
 * and report failure as an empty string or false.
 */
#include "store/password.h"

#include <sodium.h>

#include <array>

namespace tavlin {
namespace {

constexpr char kMarker[] = "$argon2id$";

bool sodiumReady() {
    // The static runs the initialisation once, also with several threads. sodium_init gives 1 when
    // the library was already initialised, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

Digest digestOf(const QByteArray& bytes) {
    Digest out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()), nullptr, 0);
    return out;
}

// Comparing fixed-size digests keeps the time independent of where (and whether) the texts differ.
bool clearEquals(const QString& stored, const QString& password) {
    const Digest a = digestOf(stored.toUtf8());
    const Digest b = digestOf(password.toUtf8());
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

bool isPasswordHash(const QString& stored) {
    return stored.startsWith(QLatin1String(kMarker));
}

QString hashPassword(const QString& password) {
    if (!sodiumReady()) {
        return {};
    }
    const QByteArray clear = password.toUtf8();
    std::array<char, crypto_pwhash_STRBYTES> out{};
    // The salt and the cost limits are written into the string itself, so verifying needs nothing
    // else stored.
    if (crypto_pwhash_str(out.data(), clear.constData(), static_cast<unsigned long long>(clear.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return {};
    }
    return QString::fromLatin1(out.data());
}

bool verifyPassword(const QString& stored, const QString& password) {
    if (stored.isEmpty() || !sodiumReady()) {
        return false;
    }
    const QByteArray clear = password.toUtf8();
    if (isPasswordHash(stored)) {
        const QByteArray hash = stored.toLatin1();
        // crypto_pwhash_STRBYTES counts the ending zero, so a text of that length or longer cannot
        // be a hash libsodium made.
        if (hash.size() >= static_cast<int>(crypto_pwhash_STRBYTES)) {
            return false;
        }
        return crypto_pwhash_str_verify(hash.constData(), clear.constData(),
                                        static_cast<unsigned long long>(clear.size())) == 0;
    }
    return clearEquals(stored, password);
}

} // namespace tavlin
