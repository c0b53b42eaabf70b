/*
 * Opens an existing file for reading on Windows. It accepts the file only if it is a disk file, is
 * not a folder, and is no larger than maxBytes. On any refusal, file stays closed and size stays
 * 0. error is set only when opening or querying fails, and is mapped to an errno value.
 */
#include "platform/RegularFileRead.h"
#include "platform/Win32_windows.h"

namespace platform {

using namespace win32;

RegularFileStatus OpenRegularFileToRead(const std::string& path, std::int64_t maxBytes,
                                        FileHandle& file, std::int64_t& size, int& error)
{
    file.close();
    size = 0;
    error = 0;
    const std::wstring wide = Wide(path);
    // OPEN_EXISTING never creates a file, and kShareAll lets others write, rename or remove it
    // while it is open.
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD failure = ::GetLastError();
        // CreateFileW refuses a folder with "access denied".
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (failure == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return RegularFileStatus::NotRegularFile;
        error = ErrnoFromWin32(failure);
        return RegularFileStatus::CannotOpen;
    }
    FileHandle opened(NativeOf(handle));
    // A device or a pipe (CON, \\.\pipe\...) is no disk file.
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        return RegularFileStatus::NotRegularFile;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        error = LastErrno();
        return RegularFileStatus::CannotOpen;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return RegularFileStatus::NotRegularFile;
    // Example: a high half of 1 and a low half of 16 give 4294967312 bytes. A length equal to
    // maxBytes is accepted.
    const std::int64_t length =
        static_cast<std::int64_t>((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    if (length > maxBytes)
        return RegularFileStatus::TooLarge;
    size = length;
    // file is given the handle only after every check passes, so each earlier return leaves it
    // closed.
    file = std::move(opened);
    return RegularFileStatus::Opened;
}

} // namespace platform
