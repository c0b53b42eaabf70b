#include "platform/FileHandle.h"

#include <unistd.h>

namespace platform {

void CloseNativeHandle(NativeHandle handle)
{
    // Not again after EINTR: Linux has closed the descriptor all the same.
    ::close(static_cast<int>(handle));
}

} // namespace platform
