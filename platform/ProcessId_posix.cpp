/*
 * Returns getpid widened to the signed 64-bit type shared with Windows.
 */
#include "platform/ProcessId.h"

#include <unistd.h>

namespace platform {

std::int64_t CurrentProcessId()
{
    return static_cast<std::int64_t>(::getpid());
}

} // namespace platform
