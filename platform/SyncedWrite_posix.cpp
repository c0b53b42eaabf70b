/*
 * Writes the whole buffer with write(2), resuming after partial writes and signal interruptions,
 * and then calls fsync. Files and folders are synced the same way, through RetryOnInterrupt.
 */
#include "platform/RetryOnInterrupt_posix.h"
#include "platform/SyncedWrite.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

using posix::RetryOnInterrupt;

int WriteAllAndSync(const FileHandle& file, const char* bytes, std::size_t count)
{
    const int fd = static_cast<int>(file.native());
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // A write that takes no bytes would loop forever, so it is reported as EIO.
        if (written == 0)
            return EIO;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return SyncFile(file);
}

int SyncFile(const FileHandle& file)
{
    const int fd = static_cast<int>(file.native());
    // errno is read only when fsync has failed after the retries, so EINTR is never returned.
    return RetryOnInterrupt([fd] { return ::fsync(fd); }) == 0 ? 0 : errno;
}

int SyncFolder(const FolderHandle& folder)
{
    const int fd = static_cast<int>(folder.native());
    return RetryOnInterrupt([fd] { return ::fsync(fd); }) == 0 ? 0 : errno;
}

} // namespace platform
