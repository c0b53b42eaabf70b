#pragma once

#include "ByteString.h"
#include "SecretText.h"
#include "SeedTable.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string_view>

// A seed delivery from a token vendor as a PSKC document (RFC 6030): one
// KeyPackage per token, its DeviceInfo/SerialNo the token's serial number,
// Key/Data/Secret its seed, in clear (PlainValue) or encrypted (AES-128-CBC
// or AES-256-CBC, with an HMAC-SHA1 or HMAC-SHA256 ValueMAC under the MAC key
// that MACMethod/MACKey gives encrypted under the same key). The key is
// pre-shared (EncryptionKey/ds:KeyName), or derived from a passphrase with
// PBKDF2 (EncryptionKey/DerivedKey, RFC 6030 6.2), once for the document.
//
// The whole document loads or none of it: every KeyPackage is checked
// (serial number and user as strictly as a CSV line's, TOTP with the tokens'
// timing), every MAC is checked before anything is decrypted, and only then
// does the table get the seeds. A token the server would read with other
// parameters than the tokens are set to refuses the document, by the
// token's name.

// The timing the tokens are programmed with: the document's keys must have
// it, or the server would compute other codes than the tokens show.
struct SeedFileTiming
{
    int timeStep = 30;                          // seconds
    QString algorithm = QStringLiteral("SHA1"); // "SHA1" or "SHA256"
    int digits = 6;                             // the token's code length

    bool operator==(const SeedFileTiming&) const = default;
};

// What opens an encrypted document: the pre-shared key (16 or 32 bytes) or
// the passphrase. Wiped when released; never shown in any message.
struct PskcUnlock
{
    ByteString key;
    QString passphrase;
    bool hasPassphrase = false; // an empty passphrase is a passphrase too

    PskcUnlock() = default;
    PskcUnlock(const PskcUnlock&) = delete;
    PskcUnlock& operator=(const PskcUnlock&) = delete;
    ~PskcUnlock() { WipeText(passphrase); }
};

struct PskcLoadResult
{
    enum class Status
    {
        Loaded,
        NeedsKey,        // encrypted under a pre-shared key, and no key was given
        NeedsPassphrase, // encrypted under a passphrase, and none was given
        Refused,         // problem says why; the table is untouched
    };
    Status status = Status::Loaded;
    QString problem;
    int64_t tokens = 0;
};

// True when the start of a file opens an XML document: after an optional
// UTF-8 byte-order mark and blanks, "<" and then "?", "!" or a letter. No
// seed file line starts that way in practice.
bool LooksLikeXml(std::string_view start);

// Reads a whole PSKC document. On success the table is emptied and given
// every token's seed (as Base32 text) and user; otherwise it is left exactly
// as it was. unlock may be null for a document in clear.
PskcLoadResult LoadPskcDocument(const QByteArray& document, const SeedFileTiming& timing,
                                const PskcUnlock* unlock, SeedTable& table);
