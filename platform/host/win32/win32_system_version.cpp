/*
 * Queries GetVersionExA and keeps only the platform id and major version; minor version and build
 * are dropped.
 */
#include "platform/host/win32/win32_system_version.h"

#include <windows.h>

namespace platform::win32 {

rdprobe::host::PlatformVersion Win32SystemVersion::Version() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;  // 148: the form every version knows
    if (GetVersionExA(&info) == FALSE) return {};
    return {info.dwPlatformId, info.dwMajorVersion};
}

}  // namespace platform::win32
