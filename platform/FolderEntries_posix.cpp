/*
 * Renames, removes and lists names relative to the folder's descriptor, so each name is resolved
 * in the opened folder and not through its path; each returns 0 on success, else errno.
 */
#include "platform/FolderEntries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int Folder(const FolderHandle& folder)
{
    return static_cast<int>(folder.native());
}

} // namespace

int RenameNoReplace(const FolderHandle& folder, const std::string& from, const std::string& to)
{
    return ::renameat2(Folder(folder), from.c_str(), Folder(folder), to.c_str(),
                       RENAME_NOREPLACE) == 0
               ? 0
               : errno;
}

// The held handle goes unused: renameat replaces a file that is still open.
int RenameReplacing(const FolderHandle& folder, const std::string& from, const std::string& to,
                    FileHandle*)
{
    return ::renameat(Folder(folder), from.c_str(), Folder(folder), to.c_str()) == 0 ? 0 : errno;
}

int RemoveInFolder(const FolderHandle& folder, const std::string& name)
{
    return ::unlinkat(Folder(folder), name.c_str(), 0) == 0 ? 0 : errno;
}

int ListFolder(const FolderHandle& folder, std::vector<std::string>& names)
{
    names.clear();
    // fdopendir takes ownership of the descriptor it gets and closedir closes it, so the listing
    // works on a copy and folder's own descriptor stays open.
    const int listing = ::dup(Folder(folder));
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        const int error = errno;
        if (listing >= 0)
            ::close(listing);
        return error;
    }
    // The copy shares its position with folder: start from the beginning.
    ::rewinddir(dir);
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on error, and only an error sets errno, so
        // errno is cleared first and a 0 left in it means the end.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return error;
}

} // namespace platform
