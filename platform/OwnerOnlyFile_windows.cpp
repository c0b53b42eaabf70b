#include "platform/OwnerOnlyFile.h"
#include "platform/Win32_windows.h"

#include <cerrno>

namespace platform {

using namespace win32;

namespace {

// Opens the name itself, a link or junction as itself, never what it points to.
HANDLE Open(const std::wstring& path, DWORD access, DWORD disposition,
            SECURITY_ATTRIBUTES* security)
{
    return ::CreateFileW(path.c_str(), access, kShareAll, security, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Why path could not be opened as a file: CreateFileW refuses a folder (or a
// link to one) with "access denied", which is EISDIR (ELOOP) here.
int OpenFailure(const std::wstring& path)
{
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ELOOP : EISDIR;
    }
    return ErrnoFromWin32(error);
}

// What O_NOFOLLOW and the open itself refuse on POSIX: a link (ELOOP), a
// folder (EISDIR) and, where others are refused, anything but a disk file
// (ENXIO). 0 for what may be kept open.
int Refused(HANDLE handle, bool onlyLinks)
{
    FileFacts facts;
    if (const int error = ExamineBasics(handle, facts); error != 0)
        return error;
    switch (facts.kind) {
    case FileKind::Link:
        return ELOOP;
    case FileKind::Folder:
        return onlyLinks ? 0 : EISDIR;
    case FileKind::Other:
        return onlyLinks ? 0 : ENXIO;
    case FileKind::Regular:
        break;
    }
    return 0;
}

int Keep(HANDLE handle, int refused, FileHandle& file, bool appends = false)
{
    if (refused != 0) {
        ::CloseHandle(handle);
        return refused;
    }
    file = FileHandle(NativeOf(handle), appends);
    return 0;
}

} // namespace

int CreateOwnerOnlyFile(const FolderHandle& folder, const std::string& name, FileHandle& file)
{
    file.close();
    OwnerOnlySecurity security(false);
    if (!security.valid())
        return LastErrno();
    const HANDLE handle =
        Open(PathInFolder(folder, name), GENERIC_WRITE | FILE_READ_ATTRIBUTES | WRITE_DAC,
             CREATE_NEW, security.attributes());
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno(); // EEXIST for any name there, a link included
    file = FileHandle(NativeOf(handle));
    return 0;
}

int OpenOrCreateForAppend(const FolderHandle& folder, const std::string& name, FileHandle& file)
{
    file.close();
    OwnerOnlySecurity security(false);
    if (!security.valid())
        return LastErrno();
    const std::wstring path = PathInFolder(folder, name);
    HANDLE handle =
        Open(path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC, OPEN_ALWAYS, security.attributes());
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        handle = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, security.attributes());
    if (handle == INVALID_HANDLE_VALUE)
        return OpenFailure(path);
    return Keep(handle, Refused(handle, false), file, true);
}

int OpenToReadNoFollow(const FolderHandle& folder, const std::string& name, FileHandle& file)
{
    file.close();
    const std::wstring path = PathInFolder(folder, name);
    const HANDLE handle = Open(path, GENERIC_READ, OPEN_EXISTING, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return OpenFailure(path);
    return Keep(handle, Refused(handle, true), file);
}

int MakeOwnerOnly(const FileHandle& file)
{
    return SetOwnerOnly(HandleOf(file), false);
}

int MakeOwnerOnlyInFolder(const FolderHandle& folder, const std::string& name)
{
    const HANDLE handle = ::CreateFileW(
        PathInFolder(folder, name).c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
        kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno();
    FileFacts facts;
    int error = ExamineBasics(handle, facts);
    if (error == 0)
        error = facts.kind == FileKind::Link ? ELOOP
                                             : SetOwnerOnly(handle, facts.kind == FileKind::Folder);
    ::CloseHandle(handle);
    return error;
}

} // namespace platform
