#pragma once

#include "platform/FileHandle.h"

#include <string>

// The files of a folder opened by OpenOwnFolder: made and opened by name in
// that folder, never through a link, and kept to their owner's rights.
// Whether a file is a regular file of ours with one name is for
// ExamineFile (FileFacts.h) to say.
namespace platform {

// Makes a new file of that name for writing, with the owner's rights only
// (mode 0600 under the umask; on Windows a protected DACL granting the user
// alone). EEXIST when anything has that name, a link included.
int CreateOwnerOnlyFile(const FolderHandle& folder, const std::string& name, FileHandle& file);

// Opens the file of that name to read it and to append to it, making it
// (with the owner's rights only) when it is missing. Never follows a link
// (ELOOP) and never waits (a FIFO is opened without blocking); a folder is
// EISDIR, and on Windows a name that is no disk file ENXIO. Every write goes
// to the file's end (FileHandle::appends()).
int OpenOrCreateForAppend(const FolderHandle& folder, const std::string& name, FileHandle& file);

// Opens the file of that name to read it, never following a link (ELOOP),
// never waiting.
int OpenToReadNoFollow(const FolderHandle& folder, const std::string& name, FileHandle& file);

// Gives the open file its owner's rights only: mode 0600 (POSIX); a protected
// DACL that grants the user alone, the parent's ACEs no longer inherited
// (Windows, SetSecurityInfo with PROTECTED_DACL_SECURITY_INFORMATION).
int MakeOwnerOnly(const FileHandle& file);

// The same for the file of that name in folder, when it is not open (the
// caller has seen that the name is no link). On Windows a link is not
// followed (ELOOP).
int MakeOwnerOnlyInFolder(const FolderHandle& folder, const std::string& name);

} // namespace platform
