#pragma once

#include <cstdint>

namespace platform {

// This process's id (getpid, GetCurrentProcessId), for temporary names.
std::int64_t CurrentProcessId();

} // namespace platform
