/*
 * Derives a key with OpenSSL's PBKDF2 after checking that every length fits the int parameters
 * OpenSSL takes; the UTF-8 copy of the passphrase is wiped on both the success and the failure
 * path.
 */
#include "Pbkdf2.h"

#include "SecretText.h"

#include <climits>
#include <openssl/err.h>
#include <openssl/evp.h>

std::optional<ByteString> DerivePbkdf2(const QString& passphrase, const ByteString& salt,
                                       int iterations, size_t keyLength, Pbkdf2Prf prf,
                                       QString* problem)
{
    // With these bounds the casts to int below keep their values; zero iterations or an empty key
    // are refused before OpenSSL sees them.
    if (iterations < 1 || keyLength == 0 || keyLength > INT_MAX || salt.size() > INT_MAX) {
        if (problem)
            *problem = QStringLiteral("The key derivation's parameters are out of range.");
        return std::nullopt;
    }
    QByteArray bytes = passphrase.toUtf8();
    ByteString key(keyLength);
    const int done = PKCS5_PBKDF2_HMAC(bytes.constData(), static_cast<int>(bytes.size()),
                                       salt.data(), static_cast<int>(salt.size()), iterations,
                                       prf == Pbkdf2Prf::HmacSha256 ? EVP_sha256() : EVP_sha1(),
                                       static_cast<int>(keyLength), key.data());
    WipeText(bytes);
    if (done != 1) {
        // Cleared so that a later OpenSSL error report does not pick up this failure's entry.
        ERR_clear_error();
        if (problem)
            *problem = QStringLiteral("The key derivation (PBKDF2) failed.");
        return std::nullopt;
    }
    return key;
}
