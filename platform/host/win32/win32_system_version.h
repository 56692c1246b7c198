// The platform family and major version as GetVersionExA reports them (which a compatibility
// setting may make older than the running system).
#pragma once

#include "cpl/host/system_version.h"

namespace platform::win32 {

class Win32SystemVersion : public rdprobe::host::SystemVersion {
  public:
    // Both fields 0 when the system does not answer.
    rdprobe::host::PlatformVersion Version() override;
};

}  // namespace platform::win32
