#pragma once

#include "platform/FileHandle.h"

#include <cstdint>
#include <string>

// What a file is, whose, under how many names, and which file it is.
namespace platform {

enum class FileKind
{
    Regular,
    Folder,
    // A symbolic link; on Windows a name-surrogate reparse point: a symbolic
    // link, a junction or a mount point.
    Link,
    // A FIFO, a device, a socket; on Windows anything but a disk file, and a
    // file with another kind of reparse point.
    Other,
};

// Which file it is, whatever its names: st_dev and st_ino on POSIX; the
// volume serial number and the file index (GetFileInformationByHandle) on
// Windows.
struct FileIdentity
{
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileFacts
{
    FileKind kind = FileKind::Other;
    // Owned by the user the station runs as: st_uid is the effective user
    // (POSIX); the owner SID is the user's, or the owner the user's token
    // gives new objects (Windows: the Administrators group when elevated).
    bool ownedByUs = false;
    // The owner's rights only: mode 0600 for a file, 0700 for a folder
    // (POSIX); a protected DACL that grants the user alone (Windows).
    bool ownerOnly = false;
    // Others than the owner may read it: a group or others read bit (POSIX);
    // a NULL DACL, or an ACE that grants reading to another user than ours,
    // SYSTEM or the Administrators (Windows). What a file of secrets (a key,
    // a passphrase) must not allow.
    bool othersMayRead = false;
    // A folder that others may write into by its own settings, shared on
    // purpose: sticky, like /tmp (POSIX); a NULL DACL, or an ACE of the
    // folder's own (not inherited) that grants another user than ours,
    // SYSTEM or the Administrators the right to add or remove files
    // (Windows). Rights that came from the parent folder are not a sharing:
    // they go when the folder is made the owner's only.
    bool sharedFolder = false;
    // Its names (hard links); 0 for a file removed while open (on Windows,
    // one whose deletion is pending).
    std::uint64_t links = 0;
    std::int64_t size = 0;
    FileIdentity identity;
};

// The facts of an open file.
int ExamineFile(const FileHandle& file, FileFacts& facts);

// The facts of what name in folder is, never following a link (a link's own
// facts): ENOENT when there is nothing of that name.
int ExamineInFolder(const FolderHandle& folder, const std::string& name, FileFacts& facts);

} // namespace platform
