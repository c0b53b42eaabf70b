/*
 * Opens and makes files by name relative to the folder's descriptor, with O_NOFOLLOW so that a
 * link at the name is refused; each opener closes file first, so it is left closed on failure, and
 * returns errno or 0.
 */
#include "platform/OwnerOnlyFile.h"
#include "platform/RetryOnInterrupt_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posix::RetryOnInterrupt;

namespace {

// The umask may clear bits of this on creation; fchmod and fchmodat set it exactly.
constexpr mode_t kFileMode = S_IRUSR | S_IWUSR; // 0600

int Folder(const FolderHandle& folder)
{
    return static_cast<int>(folder.native());
}

int Opened(int fd, FileHandle& file, bool appends = false)
{
    // errno is read here, before anything else can change it.
    if (fd < 0)
        return errno;
    file = FileHandle(fd, appends);
    return 0;
}

} // namespace

int CreateOwnerOnlyFile(const FolderHandle& folder, const std::string& name, FileHandle& file)
{
    file.close();
    return Opened(RetryOnInterrupt([&] {
                      // With O_CREAT | O_EXCL, any existing name fails with EEXIST, even a link to
                      // nothing.
                      return ::openat(Folder(folder), name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC |
                                          O_NOCTTY,
                                      kFileMode);
                  }),
                  file);
}

int OpenOrCreateForAppend(const FolderHandle& folder, const std::string& name, FileHandle& file)
{
    file.close();
    return Opened(
        ::openat(Folder(folder), name.c_str(),
                 O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                 kFileMode),
        file, true);
}

int OpenToReadNoFollow(const FolderHandle& folder, const std::string& name, FileHandle& file)
{
    file.close();
    return Opened(RetryOnInterrupt([&] {
                      return ::openat(Folder(folder), name.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
                  }),
                  file);
}

int MakeOwnerOnly(const FileHandle& file)
{
    return ::fchmod(static_cast<int>(file.native()), kFileMode) == 0 ? 0 : errno;
}

int MakeOwnerOnlyInFolder(const FolderHandle& folder, const std::string& name)
{
    // Flags 0 follow a link at name, hence the caller's check that it is none.
    return ::fchmodat(Folder(folder), name.c_str(), kFileMode, 0) == 0 ? 0 : errno;
}

} // namespace platform
