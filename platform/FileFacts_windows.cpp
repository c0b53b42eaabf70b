#include "platform/FileFacts.h"
#include "platform/Win32_windows.h"

namespace platform {

using namespace win32;

int ExamineFile(const FileHandle& file, FileFacts& facts)
{
    return ExamineHandle(HandleOf(file), facts);
}

int ExamineInFolder(const FolderHandle& folder, const std::string& name, FileFacts& facts)
{
    const std::wstring path = PathInFolder(folder, name);
    auto open = [&path](DWORD access) {
        // Attributes only: no share mode of anyone else's is in the way.
        return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    bool security = true;
    HANDLE handle = open(FILE_READ_ATTRIBUTES | READ_CONTROL);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // Its owner and rights are hidden from us: not ours.
        security = false;
        handle = open(FILE_READ_ATTRIBUTES);
    }
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno();
    int error = ExamineBasics(handle, facts);
    if (error == 0 && security)
        error = ExamineSecurity(handle, facts);
    ::CloseHandle(handle);
    return error;
}

} // namespace platform
