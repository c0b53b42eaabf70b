/*
 * Implements the file-content calls on Windows through ReadFile, GetFileSizeEx and
 * SetFileInformationByHandle. A Win32 error is turned into an errno value through ErrnoFromWin32
 * or LastErrno, so callers test the same kind of codes as on POSIX.
 */
#include "platform/FileContent.h"
#include "platform/Win32_windows.h"

#include <algorithm>

namespace platform {

using namespace win32;

namespace {

// Each ReadFile asks for at most 2^30 bytes, which fits its 32-bit DWORD count. A larger request
// takes several passes in ReadAt, and ReadSome simply returns fewer bytes.
constexpr std::size_t kLargestCall = std::size_t(1) << 30;

DWORD Chunk(std::size_t count)
{
    return static_cast<DWORD>(std::min(count, kLargestCall));
}

} // namespace

int ReadSome(const FileHandle& file, char* buffer, std::size_t count, std::size_t& got)
{
    got = 0;
    DWORD read = 0;
    if (!::ReadFile(HandleOf(file), buffer, Chunk(count), &read, nullptr)) {
        const DWORD error = ::GetLastError();
        // End of file and a pipe whose writer has closed both count as the end, giving 0 with got
        // at 0.
        return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : ErrnoFromWin32(error);
    }
    got = read;
    return 0;
}

int ReadAt(const FileHandle& file, std::int64_t offset, char* buffer, std::size_t count,
           std::size_t& got)
{
    got = 0;
    while (got < count) {
        // For example, position 0x100000010 gives OffsetHigh 1 and Offset 0x10. The read takes
        // place at that position without a separate seek.
        const std::uint64_t position = static_cast<std::uint64_t>(offset) + got;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD read = 0;
        if (!::ReadFile(HandleOf(file), buffer + got, Chunk(count - got), &read, &at)) {
            const DWORD error = ::GetLastError();
            // Reading at or past the end reports ERROR_HANDLE_EOF, which ends the loop just as a
            // zero-byte read does.
            if (error == ERROR_HANDLE_EOF)
                break;
            return ErrnoFromWin32(error);
        }
        if (read == 0)
            break;
        got += read;
    }
    return 0;
}

int FileSize(const FileHandle& file, std::int64_t& size)
{
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(HandleOf(file), &length))
        return LastErrno();
    size = length.QuadPart;
    return 0;
}

int Truncate(const FileHandle& file, std::int64_t size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    // Sets the end of file directly through the handle, so the handle's position is left
    // untouched.
    return ::SetFileInformationByHandle(HandleOf(file), FileEndOfFileInfo, &end, sizeof end)
               ? 0
               : LastErrno();
}

} // namespace platform
