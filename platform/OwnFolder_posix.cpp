#include "platform/OwnFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kFolderMode = S_IRWXU; // 0700

// Creates every missing folder of path with the owner's rights only.
void MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), kFolderMode);
    ::mkdir(path.c_str(), kFolderMode);
}

} // namespace

FolderRefusal OpenOwnFolder(const std::string& path, FolderHandle& folder, int& error)
{
    folder.close();
    error = 0;
    MakeFolders(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        struct stat info
        {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return FolderRefusal::Link;
        if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            return FolderRefusal::NotFolder;
        return FolderRefusal::CannotCreate;
    }
    FolderHandle opened(fd, path);
    struct stat info
    {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
        return FolderRefusal::CannotExamine;
    }
    if (info.st_uid != ::geteuid())
        return FolderRefusal::OtherUser;
    // A sticky folder is one users share, such as /tmp: it is never made
    // the owner's only (that would lock every other user out of it), and
    // the station's files do not go in it.
    if ((info.st_mode & S_ISVTX) != 0)
        return FolderRefusal::Shared;
    if ((info.st_mode & 07777) != kFolderMode && ::fchmod(fd, kFolderMode) != 0) {
        error = errno;
        return FolderRefusal::CannotTighten;
    }
    folder = std::move(opened);
    return FolderRefusal::None;
}

} // namespace platform
