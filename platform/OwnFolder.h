#pragma once

#include "platform/FileHandle.h"

#include <string>

// A folder of the station's files (the export files, the programming
// journal: both hold what a seed reveals), opened as a folder of the user's
// own with the owner's rights only.
namespace platform {

enum class FolderRefusal
{
    None,          // open: the folder is the user's own, the owner's only
    CannotCreate,  // missing and could not be made, or cannot be opened (error)
    Link,          // a link: a symbolic link; on Windows a junction too
    NotFolder,     // something else than a folder
    CannotExamine, // its owner or rights cannot be read (error)
    OtherUser,     // it belongs to another user
    Shared,        // others may write into it on purpose (FileFacts::sharedFolder)
    CannotTighten, // it could not be made the owner's only (error)
};

// Opens path (UTF-8) as a folder of the user's own, never through a link (the
// last name of the path is not followed). Missing folders on the way are
// created with the owner's rights only: mode 0700 (POSIX), a protected DACL
// granting the user alone, inherited by what is made in it (Windows). An
// existing folder of ours that is wider (made under a umask, or inheriting
// its parent's ACEs) is tightened to that; a folder of another user, one
// shared on purpose (sticky, like /tmp; on Windows a DACL of its own granting
// others write), a link or anything else is refused and not changed.
// Returns None with folder open, or the refusal with folder closed and, for
// the refusals that have one, the errno in error (else 0).
FolderRefusal OpenOwnFolder(const std::string& path, FolderHandle& folder, int& error);

} // namespace platform
