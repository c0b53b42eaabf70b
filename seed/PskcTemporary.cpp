#include "PskcTemporary.h"

#include "platform/FileFacts.h"
#include "platform/FileLock.h"
#include "platform/FolderEntries.h"
#include "platform/OwnerOnlyFile.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsTemporaryName(const char* name)
{
    // Every other file of the folder is told apart without the pattern.
    if (std::strncmp(name, ".Seed-", 6) != 0)
        return false;
    static const QRegularExpression pattern(
        QStringLiteral("^\\.Seed-\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}"
                       "\\.(pskc\\.xml|hex\\.csv|b32\\.csv|azure\\.csv)\\.tmp-[0-9a-f]{1,8}$"));
    return pattern.match(QString::fromLatin1(name)).hasMatch();
}

bool IsOursAlone(const platform::FileFacts& facts)
{
    return facts.kind == platform::FileKind::Regular && facts.ownedByUs && facts.links == 1 &&
           facts.ownerOnly;
}

// Removes the named file if it is a leftover no writer holds; 0 or the errno.
int RemoveIfLeftover(const platform::FolderHandle& folder, const std::string& name)
{
    platform::FileFacts named;
    if (const int error = platform::ExamineInFolder(folder, name, named); error != 0)
        return error == ENOENT ? 0 : error;
    if (!IsOursAlone(named))
        return 0;
    platform::FileHandle file;
    if (const int error = platform::OpenToReadNoFollow(folder, name, file); error != 0)
        return error == ENOENT || error == ELOOP ? 0 : error;
    platform::FileFacts opened;
    platform::FileFacts again;
    // Under the lock, the name is checked once more: only the file examined,
    // left by a writer that is gone, is removed.
    if (platform::ExamineFile(file, opened) == 0 && opened.identity == named.identity &&
        IsOursAlone(opened) && platform::TryLockExclusive(file) == 0 &&
        platform::ExamineInFolder(folder, name, again) == 0 && again.identity == opened.identity)
        return platform::RemoveInFolder(folder, name);
    return 0;
}

} // namespace

QByteArray PskcTemporaryName(const QByteArray& documentName)
{
    return '.' + documentName + ".tmp-" +
           QByteArray::number(QRandomGenerator::system()->generate(), 16);
}

int CreatePskcTemporary(const platform::FolderHandle& folder, const QByteArray& documentName,
                        QByteArray& name, platform::FileHandle& file)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        name = PskcTemporaryName(documentName);
        const int error = platform::CreateOwnerOnlyFile(folder, name.toStdString(), file);
        if (error == 0 && HoldPskcTemporary(file))
            return 0;
        if (error == 0)
            file.close();
        else if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

bool HoldPskcTemporary(const platform::FileHandle& file)
{
    if (const int error = platform::TryLockExclusive(file); error != 0) {
        // Held by a removal of leftovers, which takes it away. On a file
        // system without locks no removal can take it either.
        return error != EWOULDBLOCK;
    }
    // Removed between its making and the lock.
    platform::FileFacts facts;
    return platform::ExamineFile(file, facts) == 0 && facts.links > 0;
}

int RemovePskcLeftovers(const platform::FolderHandle& folder)
{
    std::vector<std::string> names;
    const int listed = platform::ListFolder(folder, names);
    int firstError = 0;
    for (const std::string& name : names) {
        if (!IsTemporaryName(name.c_str()))
            continue;
        const int error = RemoveIfLeftover(folder, name);
        if (error != 0 && firstError == 0)
            firstError = error;
    }
    return firstError != 0 ? firstError : listed;
}
