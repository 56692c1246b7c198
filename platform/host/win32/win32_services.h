// The service control manager over ADVAPI32's ANSI service functions. Handles are the
// system's service handles; errors are the system's codes from GetLastError. Services and
// their keys are the system's own, so the registry adapter sees what this one creates.
#pragma once

#include "cpl/host/services.h"

namespace platform::win32 {

class Win32Services : public rdprobe::host::ServiceManager {
  public:
    rdprobe::host::ServiceHandle OpenManager(std::uint32_t access, std::uint32_t& error) override;
    rdprobe::host::ServiceHandle CreateService(rdprobe::host::ServiceHandle manager,
                                               const rdprobe::host::ServiceConfig& config,
                                               std::uint32_t& error) override;
    rdprobe::host::ServiceHandle OpenService(rdprobe::host::ServiceHandle manager,
                                             std::string_view name, std::uint32_t access,
                                             std::uint32_t& error) override;
    bool StartService(rdprobe::host::ServiceHandle service, std::uint32_t& error) override;
    bool ControlService(rdprobe::host::ServiceHandle service, std::uint32_t control,
                        rdprobe::host::ServiceState& state, std::uint32_t& error) override;
    bool DeleteService(rdprobe::host::ServiceHandle service, std::uint32_t& error) override;
    bool QueryServiceStatus(rdprobe::host::ServiceHandle service,
                            rdprobe::host::ServiceState& state, std::uint32_t& error) override;
    bool CloseServiceHandle(rdprobe::host::ServiceHandle handle) override;
};

}  // namespace platform::win32
