#pragma once

// For the Windows side of platform/ alone: the handles as HANDLEs, wide
// paths, Win32 errors as errno values, and the user's owner-only security.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "platform/FileFacts.h"
#include "platform/FileHandle.h"

#include <string>
#include <vector>
#include <windows.h>

namespace platform::win32 {

inline HANDLE HandleOf(NativeHandle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}
inline HANDLE HandleOf(const FileHandle& file)
{
    return HandleOf(file.native());
}
inline HANDLE HandleOf(const FolderHandle& folder)
{
    return HandleOf(folder.native());
}
inline NativeHandle NativeOf(HANDLE handle)
{
    return reinterpret_cast<NativeHandle>(handle);
}

// Files are opened so that others may read, write, rename and remove them
// meanwhile, as on POSIX.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The nearest errno of a Win32 error: EEXIST, ENOENT, EACCES, EWOULDBLOCK
// (a lock held), EBUSY (a sharing violation), ENOSPC, ENOMEM, EBADF; else EIO.
int ErrnoFromWin32(DWORD error);
inline int LastErrno()
{
    return ErrnoFromWin32(::GetLastError());
}

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The name in folder: the folder's final path, a backslash, the name.
std::wstring PathInFolder(const FolderHandle& folder, const std::string& name);

// The final path of an open file or folder (\\?\C:\..., \\?\UNC\...), UTF-8.
int FinalPath(HANDLE handle, std::string& path);

// A protected DACL that grants the user alone all rights (for a folder,
// inherited by the files and folders made in it), and a SECURITY_ATTRIBUTES
// that gives it to a file or folder being made.
class OwnerOnlySecurity
{
public:
    explicit OwnerOnlySecurity(bool folder);
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    bool valid() const { return m_valid; }
    PACL acl() { return reinterpret_cast<PACL>(m_acl.data()); }
    SECURITY_ATTRIBUTES* attributes() { return m_valid ? &m_attributes : nullptr; }

private:
    std::vector<DWORD> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
    bool m_valid = false;
};

// Gives an open file or folder (opened with WRITE_DAC) the owner-only DACL.
int SetOwnerOnly(HANDLE handle, bool folder);

// What the handle is (kind, names, size, identity), for a handle opened with
// FILE_FLAG_OPEN_REPARSE_POINT so that a link is seen as itself.
int ExamineBasics(HANDLE handle, FileFacts& facts);
// Whose it is and who else may use it (needs READ_CONTROL); facts.kind
// says whether it is a folder.
int ExamineSecurity(HANDLE handle, FileFacts& facts);
// Both.
int ExamineHandle(HANDLE handle, FileFacts& facts);

} // namespace platform::win32
