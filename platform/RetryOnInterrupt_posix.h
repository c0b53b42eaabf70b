#pragma once

#include <cerrno>

// For the POSIX side of platform/ alone.
namespace platform::posix {

// Calls a system call again while a signal interrupts it (EINTR); its result.
template <typename Call> auto RetryOnInterrupt(Call call)
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

} // namespace platform::posix
