#include "platform/RegularFileRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

RegularFileStatus OpenRegularFileToRead(const std::string& path, std::int64_t maxBytes,
                                        FileHandle& file, std::int64_t& size, int& error)
{
    file.close();
    size = 0;
    error = 0;
    // Never blocks: a FIFO or a device named like the file is opened without
    // waiting for a writer, then refused.
    FileHandle opened(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.isOpen()) {
        error = errno;
        return RegularFileStatus::CannotOpen;
    }
    struct stat info
    {};
    if (::fstat(static_cast<int>(opened.native()), &info) != 0) {
        error = errno;
        return RegularFileStatus::CannotOpen;
    }
    if (!S_ISREG(info.st_mode))
        return RegularFileStatus::NotRegularFile;
    if (info.st_size > maxBytes)
        return RegularFileStatus::TooLarge;
    size = static_cast<std::int64_t>(info.st_size);
    file = std::move(opened);
    return RegularFileStatus::Opened;
}

} // namespace platform
