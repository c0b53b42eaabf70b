/*
 * Fills FileFacts on POSIX from a struct stat, taken by fstat for an open file or by fstatat for a
 * name in a folder. Because both go through FactsOf, the same file yields the same facts either
 * way.
 */
#include "platform/FileFacts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

FileFacts FactsOf(const struct stat& info)
{
    FileFacts facts;
    // A FIFO, a device or a socket matches none of these tests and keeps the default kind, Other.
    if (S_ISREG(info.st_mode))
        facts.kind = FileKind::Regular;
    else if (S_ISDIR(info.st_mode))
        facts.kind = FileKind::Folder;
    else if (S_ISLNK(info.st_mode))
        facts.kind = FileKind::Link;
    facts.ownedByUs = info.st_uid == ::geteuid();
    const mode_t ownerOnly = S_ISDIR(info.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    // The exact permission bits are compared, set-id and sticky bits included: a 0600 file or a
    // 0700 folder is ownerOnly, while 0640 or 01700 is not.
    facts.ownerOnly = (info.st_mode & 07777) == ownerOnly;
    facts.othersMayRead = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
    // Only the sticky bit marks a folder as shared, as with the mode 01777 of /tmp.
    facts.sharedFolder = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    facts.links = static_cast<std::uint64_t>(info.st_nlink);
    facts.size = static_cast<std::int64_t>(info.st_size);
    facts.identity = {static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
    return facts;
}

} // namespace

int ExamineFile(const FileHandle& file, FileFacts& facts)
{
    struct stat info
    {};
    if (::fstat(static_cast<int>(file.native()), &info) != 0)
        return errno;
    facts = FactsOf(info);
    return 0;
}

int ExamineInFolder(const FolderHandle& folder, const std::string& name, FileFacts& facts)
{
    struct stat info
    {};
    // AT_SYMLINK_NOFOLLOW makes a link report itself, as Link, rather than the file it points to.
    if (::fstatat(static_cast<int>(folder.native()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    facts = FactsOf(info);
    return 0;
}

} // namespace platform
