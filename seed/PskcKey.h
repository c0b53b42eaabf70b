#pragma once

#include "ByteString.h"

#include <QString>
#include <optional>

// The pre-shared key that encrypts the seeds of a PSKC export file (AES-128),
// agreed with the authentication server out of band. The station never
// stores it: the operator types it for a run, and the server is given the
// same key under the same name.
//
// Or, in place of a key, a passphrase: each file then derives its own
// AES-128 key from it (PBKDF2-HMAC-SHA256, a fresh random 16-byte salt,
// kPskcPassphraseIterations) and names the derivation instead of a key
// (RFC 6030, 6.2), so that the server derives the same key from the same
// passphrase.
struct PskcKey
{
    ByteString key;                                  // 16 bytes; wiped when released
    QString name = QStringLiteral("Pre-shared-key"); // <ds:KeyName>: how the server finds it
    std::optional<QString> passphrase;               // set: key is derived per file

    ~PskcKey(); // wipes the passphrase (copies share it until the last one goes)
};

// OWASP's count for PBKDF2-HMAC-SHA256 (2023): about a quarter of a second
// per file here, and for each guess of an attacker.
constexpr int kPskcPassphraseIterations = 600'000;

// A passphrase for the export file; an empty one is refused with the
// operator's message in problem.
std::optional<PskcKey> PskcPassphraseKey(const QString& passphrase, QString* problem);

// Reads a key typed as 32 hexadecimal digits, upper or lower case; spaces and
// tabs between them are ignored ("00112233 44556677 ..."). Anything else
// gives no key and, in problem, the operator's message, for example
// "The key has 30 hexadecimal digits; an AES-128 key has 32.".
std::optional<PskcKey> ParsePskcKey(const QString& text, QString* problem);

// The key of a PSKC seed delivery: AES-128 or AES-256, typed as 32 or 64
// hexadecimal digits as ParsePskcKey() reads them. Nothing and the
// operator's message in problem for anything else.
std::optional<ByteString> ParseDeliveryKey(const QString& text, QString* problem);
