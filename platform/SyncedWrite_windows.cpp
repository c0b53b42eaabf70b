/*
 * Writes in chunks of at most 1 GiB, because WriteFile takes a DWORD count, writing at the file's
 * end for an appending handle. It then flushes with FlushFileBuffers. A folder needs no sync.
 */
#include "platform/SyncedWrite.h"
#include "platform/Win32_windows.h"

#include <algorithm>
#include <cerrno>

namespace platform {

using namespace win32;

int WriteAllAndSync(const FileHandle& file, const char* bytes, std::size_t count)
{
    while (count > 0) {
        // Example: 3 GiB goes out as three calls of 1 GiB each.
        const DWORD chunk = static_cast<DWORD>(std::min(count, std::size_t(1) << 30));
        // Both offsets all ones: at the end of the file, as with O_APPEND.
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFF;
        atEnd.OffsetHigh = 0xFFFFFFFF;
        DWORD written = 0;
        if (!::WriteFile(HandleOf(file), bytes, chunk, &written, file.appends() ? &atEnd : nullptr))
            return LastErrno();
        // A write of zero bytes ends with EIO instead of looping forever.
        if (written == 0)
            return EIO;
        bytes += written;
        count -= written;
    }
    return SyncFile(file);
}

int SyncFile(const FileHandle& file)
{
    return ::FlushFileBuffers(HandleOf(file)) ? 0 : LastErrno();
}

int SyncFolder(const FolderHandle&)
{
    return 0;
}

} // namespace platform
