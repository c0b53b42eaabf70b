#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A file the operator names that holds a key or a passphrase (the seed
// delivery's, the PSKC export's): read whole (at most 4 KiB), only when it is
// a regular file, and, unless othersMayRead, only when no one but its owner
// may read it: a secret others can read is no secret, and the operator is
// told so rather than the station going on with it.

enum class SecretFileReaders
{
    OwnerOnly,     // refused when others may read it (chmod 600 mends it)
    OthersAllowed, // as the PSKC export's key file has always been read
};

// The file's bytes (wipe them with WipeText when done), or nothing and the
// reason in problem, naming the file as what ("The passphrase file").
std::optional<QByteArray> ReadSecretFile(const QString& path, const QString& what,
                                         SecretFileReaders readers, QString& problem);

// The passphrase a file holds: its first line, the line end (LF or CR LF)
// stripped, as UTF-8. Nothing and the reason when the file is refused or
// holds no UTF-8 text.
std::optional<QString> ReadPassphraseFile(const QString& path, const QString& what,
                                          QString& problem);
