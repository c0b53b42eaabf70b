/*
 * Takes and drops the exclusive lock of FileLock.h with flock on the file's descriptor, turning a
 * failure into its errno.
 */
#include "platform/FileLock.h"
#include "platform/RetryOnInterrupt_posix.h"

#include <cerrno>
#include <sys/file.h>

namespace platform {

using posix::RetryOnInterrupt;

int LockExclusive(const FileHandle& file)
{
    const int fd = static_cast<int>(file.native());
    return RetryOnInterrupt([fd] { return ::flock(fd, LOCK_EX); }) == 0 ? 0 : errno;
}

int TryLockExclusive(const FileHandle& file)
{
    const int fd = static_cast<int>(file.native());
    // With LOCK_NB, a lock held elsewhere makes flock fail at once with EWOULDBLOCK.
    return RetryOnInterrupt([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 ? 0 : errno;
}

void Unlock(const FileHandle& file)
{
    ::flock(static_cast<int>(file.native()), LOCK_UN);
}

} // namespace platform
