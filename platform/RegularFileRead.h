#pragma once

#include "platform/FileHandle.h"

#include <cstdint>
#include <string>

// A file the operator names (a seed file, a user list, a picture), opened to
// be read only when it is a regular file of a bounded size.
namespace platform {

enum class RegularFileStatus
{
    Opened,
    CannotOpen,     // missing, no permission... (error)
    NotRegularFile, // a folder, a FIFO, a device, a socket
    TooLarge,       // larger than maxBytes
};

// Opens path (UTF-8; links are followed) to read, without waiting for a
// writer of a FIFO or for a device, and keeps it open only when it is a
// regular file of at most maxBytes: file is then open at its start, size
// holds its size. error holds the errno of CannotOpen, else 0.
RegularFileStatus OpenRegularFileToRead(const std::string& path, std::int64_t maxBytes,
                                        FileHandle& file, std::int64_t& size, int& error);

} // namespace platform
