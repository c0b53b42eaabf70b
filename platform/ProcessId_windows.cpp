/*
 * Returns GetCurrentProcessId, an unsigned DWORD, widened to a signed 64-bit integer.
 */
#include "platform/ProcessId.h"
#include "platform/Win32_windows.h"

namespace platform {

std::int64_t CurrentProcessId()
{
    return static_cast<std::int64_t>(::GetCurrentProcessId());
}

} // namespace platform
