/*
 * Gets the Windows directory through GetWindowsDirectoryA, minus any trailing backslash; empty on
 * failure.
 */
#include "platform/host/win32/win32_windows_directory.h"

#include <windows.h>

namespace platform::win32 {

std::string Win32WindowsDirectory::Path() {
    char buffer[MAX_PATH + 1];
    const UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    // A length at or above the buffer size means the path did not fit.
    if (length == 0 || length >= sizeof buffer) return {};
    std::string path(buffer, length);
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

}  // namespace platform::win32
