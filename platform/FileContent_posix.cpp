/*
 * Implements the file-content calls on POSIX through the open file's descriptor: read and pread
 * for reading, fstat for the size and ftruncate for cutting the file. Each call returns 0, or the
 * errno of the call that failed.
 */
#include "platform/FileContent.h"
#include "platform/RetryOnInterrupt_posix.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posix::RetryOnInterrupt;

namespace {

int Fd(const FileHandle& file)
{
    return static_cast<int>(file.native());
}

} // namespace

int ReadSome(const FileHandle& file, char* buffer, std::size_t count, std::size_t& got)
{
    got = 0;
    const ssize_t read = RetryOnInterrupt([&] { return ::read(Fd(file), buffer, count); });
    if (read < 0)
        return errno;
    got = static_cast<std::size_t>(read);
    return 0;
}

int ReadAt(const FileHandle& file, std::int64_t offset, char* buffer, std::size_t count,
           std::size_t& got)
{
    got = 0;
    // pread may return fewer bytes than asked for, so it is repeated at the advanced offset until
    // count is reached or it returns 0 at the end. pread leaves the descriptor's position
    // unchanged.
    while (got < count) {
        const ssize_t read = RetryOnInterrupt([&] {
            return ::pread(Fd(file), buffer + got, count - got,
                           static_cast<off_t>(offset) + static_cast<off_t>(got));
        });
        // On an error, got still counts the bytes read by earlier passes.
        if (read < 0)
            return errno;
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    return 0;
}

int FileSize(const FileHandle& file, std::int64_t& size)
{
    struct stat info
    {};
    if (::fstat(Fd(file), &info) != 0)
        return errno;
    size = static_cast<std::int64_t>(info.st_size);
    return 0;
}

int Truncate(const FileHandle& file, std::int64_t size)
{
    // ftruncate leaves the file offset where it was, even when that offset lies past the new size.
    return RetryOnInterrupt([&] { return ::ftruncate(Fd(file), static_cast<off_t>(size)); }) == 0
               ? 0
               : errno;
}

} // namespace platform
