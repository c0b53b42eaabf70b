#pragma once

#include "seed/PskcKey.h"

#include <QString>
#include <optional>

// The PSKC export's protection as the command line gives it: the pre-shared
// key in keyPath (--pskc-key FILE, 32 hexadecimal digits) or the passphrase
// on the first line of passphrasePath (--pskc-passphrase-file FILE, a file
// only its owner may read); at most one of them set.
struct PskcKeyFiles
{
    QString keyPath;
    QString passphrasePath;
};

// Ok with no key when neither file is named (the seeds go in clear).
struct PskcKeyFromFiles
{
    std::optional<PskcKey> key;
    QString problem; // empty when the files gave what they should
};

PskcKeyFromFiles ReadPskcKeyFiles(const PskcKeyFiles& files);
