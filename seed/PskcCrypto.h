#pragma once

#include "ByteString.h"

#include <QString>
#include <optional>

// The ciphers of the encrypted PSKC export file, on OpenSSL 3's EVP API.
// Each returns nothing and says why in problem when OpenSSL fails.

// count bytes from OpenSSL's generator (IVs, the MAC key).
std::optional<ByteString> PskcRandomBytes(size_t count, QString* problem);

// xmlenc#aes128-cbc: the IV (16 random bytes) followed by the AES-128-CBC
// cipher text of plain with PKCS#7 padding. key has 16 bytes.
std::optional<ByteString> PskcEncryptAes128Cbc(const ByteString& key, const ByteString& plain,
                                               QString* problem);

// HMAC-SHA256 of message under key (32 bytes).
std::optional<ByteString> PskcHmacSha256(const ByteString& key, const ByteString& message,
                                         QString* problem);

// HMAC of message under key with the hash digestName ("SHA1", "SHA256").
std::optional<ByteString> PskcHmac(const char* digestName, const ByteString& key,
                                   const ByteString& message, QString* problem);

// The plain text of xmlenc's aes128-cbc or aes256-cbc (chosen by the key's
// 16 or 32 bytes): ivAndCipherText is the IV followed by the cipher text with
// PKCS#7 padding. Nothing when the padding does not check out, which is what
// a wrong key gives almost always.
std::optional<ByteString> PskcDecryptAesCbc(const ByteString& key,
                                            const ByteString& ivAndCipherText, QString* problem);

// Whether two MACs are equal, in a time that does not tell where they differ.
bool PskcMacsEqual(const ByteString& a, const ByteString& b);
