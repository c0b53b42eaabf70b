#include "platform/OwnFolder.h"
#include "platform/Win32_windows.h"

#include <cerrno>

namespace platform {

using namespace win32;

namespace {

// Creates every missing folder of path with the user's rights only.
void MakeFolders(const std::wstring& path, OwnerOnlySecurity& security)
{
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == L'\\')
            ::CreateDirectoryW(path.substr(0, i).c_str(), security.attributes());
    ::CreateDirectoryW(path.c_str(), security.attributes());
}

// The folder itself, never what a link or junction of that name points to;
// not shared for deletion, so that it is not renamed, removed or replaced
// while the station works in it.
HANDLE OpenFolder(const std::wstring& path, bool toTighten)
{
    const DWORD access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL |
                         SYNCHRONIZE | (toTighten ? WRITE_DAC : 0);
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
}

// The path the names are joined to when the system cannot tell the final one.
std::string FullPath(const std::wstring& path)
{
    const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return Utf8(path);
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    full.resize(written < length ? written : 0);
    return Utf8(full.empty() ? path : full);
}

} // namespace

FolderRefusal OpenOwnFolder(const std::string& path, FolderHandle& folder, int& error)
{
    folder.close();
    error = 0;
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    OwnerOnlySecurity security(true);
    MakeFolders(wide, security);
    HANDLE handle = OpenFolder(wide, true);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        handle = OpenFolder(wide, false); // another user's: examined, never changed
    if (handle == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return FolderRefusal::Link;
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return FolderRefusal::NotFolder;
        return FolderRefusal::CannotCreate;
    }
    std::string finalPath;
    if (FinalPath(handle, finalPath) != 0)
        finalPath = FullPath(wide);
    FolderHandle opened(NativeOf(handle), finalPath);

    FileFacts facts;
    if (const int examined = ExamineBasics(handle, facts); examined != 0) {
        error = examined;
        return FolderRefusal::CannotExamine;
    }
    if (facts.kind == FileKind::Link)
        return FolderRefusal::Link;
    if (facts.kind != FileKind::Folder)
        return FolderRefusal::NotFolder;
    if (const int examined = ExamineSecurity(handle, facts); examined != 0) {
        error = examined;
        return FolderRefusal::CannotExamine;
    }
    if (!facts.ownedByUs)
        return FolderRefusal::OtherUser;
    // Shared on purpose (a DACL of its own grants others write): never made
    // the owner's only, which would lock the others out of it.
    if (facts.sharedFolder)
        return FolderRefusal::Shared;
    if (!facts.ownerOnly) {
        if (const int tightened = SetOwnerOnly(handle, true); tightened != 0) {
            error = tightened;
            return FolderRefusal::CannotTighten;
        }
    }
    folder = std::move(opened);
    return FolderRefusal::None;
}

} // namespace platform
