/*
 * Requests a reboot through ExitWindowsEx; true when the call succeeds.
 */
#include "platform/host/win32/win32_system_restart.h"

#include <windows.h>

namespace platform::win32 {

bool Win32SystemRestart::RequestReboot() {
    return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
}

}  // namespace platform::win32
