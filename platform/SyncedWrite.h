#pragma once

#include "platform/FileHandle.h"

#include <cstddef>

// Bytes that are on the disk when the call returns.
namespace platform {

// Writes all bytes at the file's position (at its end for a file opened for
// appending) and syncs the file (fsync; FlushFileBuffers on Windows): the
// bytes are on the disk when it returns 0; else the errno.
int WriteAllAndSync(const FileHandle& file, const char* bytes, std::size_t count);

// Syncs the file's bytes and its size to the disk.
int SyncFile(const FileHandle& file);

// Syncs the folder, so that the names made, renamed or removed in it are on
// the disk (fsync of the folder). Windows has no such call for a folder, and
// none is needed there: names are the file system's own logged metadata,
// written with the files' FlushFileBuffers and the MOVEFILE_WRITE_THROUGH
// renames; this returns 0.
int SyncFolder(const FolderHandle& folder);

} // namespace platform
