#pragma once

#include "platform/FileHandle.h"

#include <string>
#include <vector>

// The names in a folder opened by OpenOwnFolder: renamed, removed, listed.
// Names are single names in that folder (no separator), UTF-8.
namespace platform {

// Renames from to to in folder, never over another file: EEXIST when to
// exists (renameat2 with RENAME_NOREPLACE; MoveFileExW without
// MOVEFILE_REPLACE_EXISTING, with MOVEFILE_WRITE_THROUGH).
int RenameNoReplace(const FolderHandle& folder, const std::string& from, const std::string& to);

// Renames from to to in folder, replacing what to names at once (renameat;
// on Windows a rename with POSIX semantics where the system has it, else
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
// heldReplaced, when given, is the caller's own open handle on the file
// being replaced: POSIX replaces an open file, but Windows without POSIX
// rename semantics (FAT, some shares, Wine) refuses to replace a file that is
// open, and there the handle is closed just before the replacement.
int RenameReplacing(const FolderHandle& folder, const std::string& from, const std::string& to,
                    FileHandle* heldReplaced = nullptr);

// Removes the name from folder (unlinkat; DeleteFileW). A link is removed,
// not what it points to.
int RemoveInFolder(const FolderHandle& folder, const std::string& name);

// The names in folder, without "." and "..", in the system's order. A
// listing that fails on the way returns the error with the names read
// before it.
int ListFolder(const FolderHandle& folder, std::vector<std::string>& names);

} // namespace platform
