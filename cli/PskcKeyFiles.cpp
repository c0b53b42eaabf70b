/*
 * Turns the command line's PSKC key or passphrase file into the export's key. The key file wins
 * when both are named and its text is parsed as a pre-shared key; otherwise the passphrase file's
 * text yields a passphrase-derived key. Each copy of the secret is wiped once it has been parsed.
 */
#include "PskcKeyFiles.h"

#include "seed/SecretFile.h"
#include "seed/SecretText.h"

PskcKeyFromFiles ReadPskcKeyFiles(const PskcKeyFiles& files)
{
    PskcKeyFromFiles result;
    if (!files.keyPath.isEmpty()) {
        // The key file keeps the rights it has always been read with.
        std::optional<QByteArray> bytes =
            ReadSecretFile(files.keyPath, QStringLiteral("The PSKC key file"),
                           SecretFileReaders::OthersAllowed, result.problem);
        if (!bytes)
            return result;
        // Trimmed so that whitespace or a trailing newline around the digits does not reach the
        // parser.
        QString text = QString::fromLatin1(*bytes).trimmed();
        WipeText(*bytes);
        result.key = ParsePskcKey(text, &result.problem);
        WipeText(text);
        return result;
    }
    // Reached only with no key file; with neither file named, the result keeps no key and no
    // problem, so the seeds go in clear.
    if (!files.passphrasePath.isEmpty()) {
        std::optional<QString> passphrase = ReadPassphraseFile(
            files.passphrasePath, QStringLiteral("The PSKC passphrase file"), result.problem);
        if (!passphrase)
            return result;
        result.key = PskcPassphraseKey(*passphrase, &result.problem);
        WipeText(*passphrase);
        // A passphrase that gives no key is reported as the file holding none, overwriting any
        // problem PskcPassphraseKey set.
        if (!result.key)
            result.problem = QStringLiteral("The PSKC passphrase file %1 holds no passphrase.")
                                 .arg(files.passphrasePath);
    }
    return result;
}
