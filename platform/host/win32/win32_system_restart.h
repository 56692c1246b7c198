// The restart request: ExitWindowsEx with EWX_REBOOT and no reason, which returns at once.
#pragma once

#include "cpl/host/system_restart.h"

namespace platform::win32 {

class Win32SystemRestart : public rdprobe::host::SystemRestart {
  public:
    bool RequestReboot() override;
};

}  // namespace platform::win32
