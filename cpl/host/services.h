// The service control manager as the platform presents it: a database of services that
// handles are opened on. Services live under the registry's Services key as the platform keeps
// them: creating one writes its key and values there, and a service's deletion removes them.
//
// Calls return false (or a null handle) on failure with `error` set to a system error code
// (error_codes.h). Handles are opaque numbers; 0 is none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rdprobe::host {

using ServiceHandle = std::uintptr_t;

inline constexpr std::uint32_t kScManagerAllAccess = 0xF003F;
inline constexpr std::uint32_t kServiceAllAccess = 0xF01FF;
inline constexpr std::uint32_t kServiceKernelDriver = 1;
inline constexpr std::uint32_t kServiceAutoStart = 2;
inline constexpr std::uint32_t kServiceDisabled = 4;
inline constexpr std::uint32_t kServiceErrorNormal = 1;
inline constexpr std::uint32_t kServiceControlStop = 1;

enum ServiceState : std::uint32_t {
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
};

// Everything a service is created with.
struct ServiceConfig {
    std::string name;
    std::string displayName;
    std::uint32_t access = 0;
    std::uint32_t serviceType = 0;
    std::uint32_t startType = 0;
    std::uint32_t errorControl = 0;
    std::string binaryPath;
    std::string loadOrderGroup;
    bool wantsTag = false;
    // Service names, and load order groups prefixed with '+'.
    std::vector<std::string> dependencies;
    std::string account;  // empty: the system's own
    std::string password;
};

class ServiceManager {
  public:
    virtual ~ServiceManager() = default;

    // The manager of the local machine's active database.
    virtual ServiceHandle OpenManager(std::uint32_t access, std::uint32_t& error) = 0;
    // Creates the service and opens it; kErrorServiceExists when it exists,
    // kErrorServiceMarkedForDelete when one of that name is waiting for its deletion.
    virtual ServiceHandle CreateService(ServiceHandle manager, const ServiceConfig& config,
                                        std::uint32_t& error) = 0;
    // kErrorServiceDoesNotExist when there is none of that name.
    virtual ServiceHandle OpenService(ServiceHandle manager, std::string_view name,
                                      std::uint32_t access, std::uint32_t& error) = 0;
    virtual bool StartService(ServiceHandle service, std::uint32_t& error) = 0;
    // Sends `control`; on success `state` is the service's state right after it.
    virtual bool ControlService(ServiceHandle service, std::uint32_t control, ServiceState& state,
                                std::uint32_t& error) = 0;
    // Marks the service for deletion; the system removes it once it is stopped and no handle
    // to it is open.
    virtual bool DeleteService(ServiceHandle service, std::uint32_t& error) = 0;
    virtual bool QueryServiceStatus(ServiceHandle service, ServiceState& state,
                                    std::uint32_t& error) = 0;
    // Closes a manager or service handle.
    virtual bool CloseServiceHandle(ServiceHandle handle) = 0;
};

}  // namespace rdprobe::host
