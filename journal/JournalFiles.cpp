#include "JournalFiles.h"

#include "platform/FileFacts.h"
#include "platform/FolderEntries.h"
#include "platform/OwnerOnlyFile.h"
#include "platform/ProcessId.h"
#include "platform/SyncedWrite.h"
#include "seed/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <string>

namespace {

JournalError Refused(const QString& text)
{
    return JournalError{QStringLiteral("The programming journal cannot be opened. %1").arg(text)};
}

// Makes an empty file of mode 0600 under name, unless one is there already
// (another station's): created under a temporary name, its mode set whatever
// the umask, closed, then moved into place without replacing anything.
// 0 or the errno.
int CreateClosed(const platform::FolderHandle& folder, const std::string& name)
{
    const std::string temporary =
        name + ".new-" + std::to_string(platform::CurrentProcessId()) + '-' +
        QByteArray::number(QRandomGenerator::global()->generate64(), 16).toStdString();
    platform::FileHandle file;
    if (const int error = platform::CreateOwnerOnlyFile(folder, temporary, file); error != 0)
        return error;
    int error = platform::MakeOwnerOnly(file);
    if (error == 0)
        error = platform::SyncFile(file);
    file.close();
    if (error == 0) {
        error = platform::RenameNoReplace(folder, temporary, name);
        if (error == EEXIST)
            error = 0;
    }
    platform::RemoveInFolder(folder, temporary); // gone already when it was moved
    return error;
}

// One of the journal's files: made if missing, checked, tightened to 0600.
QString PrepareFile(const platform::FolderHandle& folder, const QString& path)
{
    const std::string name = QFileInfo(path).fileName().toStdString();
    platform::FileFacts info;
    if (int error = platform::ExamineInFolder(folder, name, info); error != 0) {
        if (error != ENOENT)
            return QStringLiteral("%1 cannot be examined (%2).").arg(path, ErrnoText(error));
        if ((error = CreateClosed(folder, name)) != 0)
            return QStringLiteral("%1 cannot be created (%2).").arg(path, ErrnoText(error));
        if ((error = platform::ExamineInFolder(folder, name, info)) != 0)
            return QStringLiteral("%1 cannot be examined (%2).").arg(path, ErrnoText(error));
    }
    if (info.kind == platform::FileKind::Link)
        return QStringLiteral("%1 is a link.").arg(path);
    if (info.kind != platform::FileKind::Regular)
        return QStringLiteral("%1 is not a regular file.").arg(path);
    if (!info.ownedByUs)
        return QStringLiteral("%1 belongs to another user.").arg(path);
    if (info.links != 1)
        return QStringLiteral("%1 has other names (hard links).").arg(path);
    // Not a link (seen above) in a folder only we may write: the name is safe.
    if (!info.ownerOnly)
        if (const int error = platform::MakeOwnerOnlyInFolder(folder, name); error != 0)
            return QStringLiteral("%1 cannot be made readable by its owner only (%2).")
                .arg(path, ErrnoText(error));
    return {};
}

} // namespace

QString JournalDatabasePath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("journal.sqlite"));
}

JournalResult<void> PrepareJournalFiles(const QString& databasePath)
{
    const QFileInfo database(QDir::cleanPath(databasePath));
    QString reason;
    platform::FolderHandle folder = OpenPrivateFolder(database.absolutePath(), reason);
    if (!folder.isOpen())
        return Refused(reason);
    const QString path = database.absoluteFilePath();
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        if (reason = PrepareFile(folder, file); !reason.isEmpty())
            break;
    // New directory entries reach the disk only with their folder.
    platform::SyncFolder(folder);
    folder.close();
    if (!reason.isEmpty())
        return Refused(reason);
    return {};
}
