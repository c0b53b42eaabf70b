#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The station's open files and folders, closed when they go. What the handle
// holds is the system's own: a descriptor on POSIX, a HANDLE on Windows. The
// other headers of platform/ take them; nothing outside platform/ looks
// inside.
namespace platform {

// A descriptor (POSIX) or a HANDLE (Windows) as an integer. -1 is none on
// both: no descriptor, and INVALID_HANDLE_VALUE.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// Closes a handle of the system (close, CloseHandle).
void CloseNativeHandle(NativeHandle handle);

// An open file. A file opened for appending (OwnerOnlyFile.h) writes every
// byte at its end: O_APPEND on POSIX; on Windows each write is made at the
// end of the file.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(NativeHandle handle, bool appends = false)
        : m_handle(handle), m_appends(appends)
    {}
    ~FileHandle() { close(); }
    FileHandle(FileHandle&& other) noexcept : m_handle(other.m_handle), m_appends(other.m_appends)
    {
        other.m_handle = kNoHandle;
    }
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other) {
            close();
            m_handle = other.m_handle;
            m_appends = other.m_appends;
            other.m_handle = kNoHandle;
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const { return m_handle != kNoHandle; }
    NativeHandle native() const { return m_handle; }
    bool appends() const { return m_appends; }

    void close()
    {
        if (m_handle != kNoHandle)
            CloseNativeHandle(m_handle);
        m_handle = kNoHandle;
        m_appends = false;
    }

private:
    NativeHandle m_handle = kNoHandle;
    bool m_appends = false;
};

// An open folder, for the calls that name a file in it (OwnerOnlyFile.h,
// FolderEntries.h). On POSIX a descriptor of the folder (O_DIRECTORY) that
// those calls go through (openat, renameat2, unlinkat). Windows has no such
// calls: the handle keeps the folder from being renamed, removed or replaced
// while it is open (it does not share deletion), and names are joined to the
// folder's final path (path()), which is what the handle was found to be.
class FolderHandle
{
public:
    FolderHandle() = default;
    FolderHandle(NativeHandle handle, std::string path) : m_handle(handle), m_path(std::move(path))
    {}

    bool isOpen() const { return m_handle.isOpen(); }
    NativeHandle native() const { return m_handle.native(); }
    // UTF-8: the path it was opened by (POSIX), its final path \\?\... (Windows).
    const std::string& path() const { return m_path; }

    void close()
    {
        m_handle.close();
        m_path.clear();
    }

private:
    FileHandle m_handle;
    std::string m_path;
};

} // namespace platform
