#pragma once

#include "ByteString.h"

#include <QString>
#include <optional>

// PBKDF2 (RFC 8018, 5.2), the key derivation of a PSKC document protected by
// a passphrase (RFC 6030, 6.2), on OpenSSL's PKCS5_PBKDF2_HMAC.

enum class Pbkdf2Prf
{
    HmacSha1, // RFC 8018's default
    HmacSha256,
};

// keyLength bytes derived from the passphrase's UTF-8 bytes; nothing, and the
// reason in problem, when OpenSSL fails or a parameter is out of its range.
std::optional<ByteString> DerivePbkdf2(const QString& passphrase, const ByteString& salt,
                                       int iterations, size_t keyLength, Pbkdf2Prf prf,
                                       QString* problem);
