#pragma once

#include "platform/FileHandle.h"

#include <cstddef>
#include <cstdint>

// Reading an open file, its size, and cutting it short.
namespace platform {

// Reads up to count bytes at the file's position: got is 0 at its end.
int ReadSome(const FileHandle& file, char* buffer, std::size_t count, std::size_t& got);

// Reads count bytes from offset on, fewer only at the file's end (got). On
// Windows the file's position may move; the files read this way are
// appended to (every write goes to the end) or read only this way.
int ReadAt(const FileHandle& file, std::int64_t offset, char* buffer, std::size_t count,
           std::size_t& got);

// The file's size in bytes.
int FileSize(const FileHandle& file, std::int64_t& size);

// Cuts the file to size bytes; the file's position does not move.
int Truncate(const FileHandle& file, std::int64_t size);

} // namespace platform
