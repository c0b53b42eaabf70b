/*
 * Releases a Windows handle through CloseHandle, ignoring its result.
 */
#include "platform/FileHandle.h"
#include "platform/Win32_windows.h"

namespace platform {

void CloseNativeHandle(NativeHandle handle)
{
    ::CloseHandle(win32::HandleOf(handle));
}

} // namespace platform
