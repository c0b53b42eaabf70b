#pragma once

#include "platform/FileHandle.h"

// An exclusive lock on an open file between the station's processes (and
// between two handles of one process): flock on POSIX, LockFileEx on Windows.
// Advisory on both: on Windows the lock is on one byte far beyond any data
// (LockFileEx locks are mandatory on their range), so that the file's bytes
// stay readable and writable by all. The lock goes with the handle's close
// and with the process. A handle does not take its own lock twice.
namespace platform {

// Waits until the lock is ours.
int LockExclusive(const FileHandle& file);

// Takes the lock if no one holds it: EWOULDBLOCK when another handle does.
int TryLockExclusive(const FileHandle& file);

void Unlock(const FileHandle& file);

// Holds the lock while it lives (waiting for it first).
class ScopedFileLock
{
public:
    explicit ScopedFileLock(const FileHandle& file) : m_file(file)
    {
        m_locked = LockExclusive(file) == 0;
    }
    ~ScopedFileLock()
    {
        if (m_locked)
            Unlock(m_file);
    }
    ScopedFileLock(const ScopedFileLock&) = delete;
    ScopedFileLock& operator=(const ScopedFileLock&) = delete;

private:
    const FileHandle& m_file;
    bool m_locked = false;
};

} // namespace platform
