#include "platform/FileLock.h"
#include "platform/Win32_windows.h"

#include <cstdint>

namespace platform {

using namespace win32;

namespace {

// The one byte locked: far beyond any data, so that the lock keeps no one
// from the file's bytes (LockFileEx locks are mandatory on their range).
constexpr std::uint64_t kLockedByte = std::uint64_t(1) << 62;

OVERLAPPED AtLockedByte()
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kLockedByte);
    at.OffsetHigh = static_cast<DWORD>(kLockedByte >> 32);
    return at;
}

int Lock(const FileHandle& file, DWORD flags)
{
    OVERLAPPED at = AtLockedByte();
    // A lock another handle holds: ERROR_LOCK_VIOLATION, EWOULDBLOCK.
    return ::LockFileEx(HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at)
               ? 0
               : LastErrno();
}

} // namespace

int LockExclusive(const FileHandle& file)
{
    return Lock(file, 0);
}

int TryLockExclusive(const FileHandle& file)
{
    return Lock(file, LOCKFILE_FAIL_IMMEDIATELY);
}

void Unlock(const FileHandle& file)
{
    OVERLAPPED at = AtLockedByte();
    ::UnlockFileEx(HandleOf(file), 0, 1, 0, &at);
}

} // namespace platform
