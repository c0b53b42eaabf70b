#include "platform/FolderEntries.h"
#include "platform/Win32_windows.h"

#include <cstddef>
#include <cstring>

#ifndef FILE_RENAME_FLAG_REPLACE_IF_EXISTS
#define FILE_RENAME_FLAG_REPLACE_IF_EXISTS 0x00000001
#endif
#ifndef FILE_RENAME_FLAG_POSIX_SEMANTICS
#define FILE_RENAME_FLAG_POSIX_SEMANTICS 0x00000002
#endif

namespace platform {

using namespace win32;

namespace {

// FileRenameInfoEx (Windows 10 1607 on), which MinGW-w64 declares only for
// a _WIN32_WINNT it never defines by default: two classes after the last
// of Windows 8's.
static_assert(FileIdExtdDirectoryRestartInfo == 20);
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// FILE_RENAME_INFO as FileRenameInfoEx reads it.
struct RenameInfoEx
{
    DWORD Flags;
    HANDLE RootDirectory;
    DWORD FileNameLength;
    WCHAR FileName[1];
};

// Replaces to by from as POSIX does: the file that had the name may be open
// (shared for deletion) and keeps living for those who hold it. False with
// the last error where the system or the file system cannot.
bool RenameWithPosixSemantics(const std::wstring& from, const std::wstring& to)
{
    const HANDLE source =
        ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        return false;
    const std::size_t size = offsetof(RenameInfoEx, FileName) + (to.size() + 1) * sizeof(WCHAR);
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    RenameInfoEx* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(WCHAR));
    std::memcpy(info->FileName, to.c_str(), (to.size() + 1) * sizeof(WCHAR));
    const bool renamed =
        ::SetFileInformationByHandle(source, kFileRenameInfoEx, info, static_cast<DWORD>(size));
    const DWORD error = ::GetLastError();
    ::CloseHandle(source);
    ::SetLastError(error);
    return renamed;
}

} // namespace

int RenameNoReplace(const FolderHandle& folder, const std::string& from, const std::string& to)
{
    return ::MoveFileExW(PathInFolder(folder, from).c_str(), PathInFolder(folder, to).c_str(),
                         MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastErrno(); // ERROR_ALREADY_EXISTS: EEXIST
}

int RenameReplacing(const FolderHandle& folder, const std::string& from, const std::string& to,
                    FileHandle* heldReplaced)
{
    const std::wstring source = PathInFolder(folder, from);
    const std::wstring target = PathInFolder(folder, to);
    if (RenameWithPosixSemantics(source, target))
        return 0;
    const DWORD error = ::GetLastError();
    switch (error) {
    case ERROR_ACCESS_DENIED:
        // The replaced file is open, and this file system (or Wine) does
        // not replace an open file: our own hold on it goes first.
        if (!heldReplaced || !heldReplaced->isOpen())
            return ErrnoFromWin32(error);
        break;
    case ERROR_INVALID_PARAMETER: // no FileRenameInfoEx before Windows 10 1607
    case ERROR_NOT_SUPPORTED:     // nor POSIX semantics on FAT and some shares
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
        break;
    default:
        return ErrnoFromWin32(error);
    }
    // Without POSIX semantics an open file is never replaced: MoveFileExW
    // would refuse it while our own hold is open.
    if (heldReplaced)
        heldReplaced->close();
    return ::MoveFileExW(source.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastErrno();
}

int RemoveInFolder(const FolderHandle& folder, const std::string& name)
{
    return ::DeleteFileW(PathInFolder(folder, name).c_str()) ? 0 : LastErrno();
}

int ListFolder(const FolderHandle& folder, std::vector<std::string>& names)
{
    names.clear();
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW(PathInFolder(folder, "*").c_str(), FindExInfoBasic,
                                             &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : ErrnoFromWin32(error);
    }
    int error = 0;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Utf8(name));
    } while (::FindNextFileW(search, &found));
    if (const DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES)
        error = ErrnoFromWin32(last);
    ::FindClose(search);
    return error;
}

} // namespace platform
