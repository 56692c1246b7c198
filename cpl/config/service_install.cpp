/*
 * Creates and configures the reader driver services along two paths, both through
 * CreateDriverService. The manual path creates each reader type's service once per pass
 * (manualServiceCreated) and writes the chosen port as Device0, later rows as Device1. The
 * automatic path creates a service on first use (serviceCreated) and appends Device<n> values
 * through deviceIndex. ManagerHandle holds the local service manager for one operation.
 * ControlResourceManager starts the resource manager, or stops it and waits for the stop.
 */
#include "cpl/config/service_install.h"

#include <cstdio>
#include <string>

#include "cpl/config/driver_name.h"
#include "cpl/config/registry_primitives.h"
#include "cpl/config/service_primitives.h"
#include "cpl/config/trace_error.h"
#include "cpl/detect/probe_link.h"
#include "cpl/detect/rdprobe_ini.h"
#include "cpl/host/error_codes.h"

namespace rdprobe {

// Indexed by reader type 1 or 2; element 0 is never set.
std::array<int, 3> manualServiceCreated = {0, 0, 0};
int serviceCreated = 0;
int deviceIndex = -1;

namespace {

// The ini kind name is cut to this many characters before "Orvi " is put in front of it.
constexpr std::size_t kKindNameLength = 19;

// The manager of the local machine, closed when this goes.
class ManagerHandle {
  public:
    // After a failed open handle_ stays 0, the destructor closes nothing, and get() hands that 0
    // on.
    explicit ManagerHandle(host::ServiceManager& services) : services_(services) {
        std::uint32_t error = 0;
        handle_ = services_.OpenManager(host::kScManagerAllAccess, error);
    }
    ~ManagerHandle() {
        if (handle_ != 0) services_.CloseServiceHandle(handle_);
    }
    ManagerHandle(const ManagerHandle&) = delete;
    ManagerHandle& operator=(const ManagerHandle&) = delete;

    host::ServiceHandle get() const { return handle_; }

  private:
    host::ServiceManager& services_;
    host::ServiceHandle handle_ = 0;
};

}  // namespace

// The service handle is closed before the registry edits. Their results are not checked, so true
// means only that the service was created.
bool CreateDriverService(host::Host& host, host::ServiceHandle manager, const char* name,
                         const char* displayName, const char* imageFile, std::uint32_t& error) {
    host::ServiceConfig config;
    config.name = name;
    config.displayName = displayName;
    config.access = host::kServiceAllAccess;
    config.serviceType = host::kServiceKernelDriver;
    config.startType = host::kServiceAutoStart;
    config.errorControl = host::kServiceErrorNormal;
    config.binaryPath = imageFile;
    config.loadOrderGroup = kReaderLoadOrderGroup;
    config.dependencies = {"+Extended Base"};
    const host::ServiceHandle service = host.services.CreateService(manager, config, error);
    if (service == 0) return false;
    host.services.CloseServiceHandle(service);

    DeleteServiceValue(host.registry, name, "ImagePath");
    DeleteServiceValue(host.registry, name, "DependOnService");
    DeleteServiceSubKey(host.registry, name, "Security");
    WriteEventLogDword(host.registry, name, "TypesSupported", kEventTypesSupported);
    char messageFile[300];
    // %% gives one %, so image Scrkv5t.sys yields %SystemRoot%\System32\drivers\Scrkv5t.sys.
    std::snprintf(messageFile, sizeof messageFile, "%%SystemRoot%%\\System32\\drivers\\%s",
                  imageFile);
    WriteEventLogString(host.registry, name, "EventMessageFile", messageFile);
    return true;
}

// Stop and delete failures are only traced. The final start is a probe: any outcome but a
// marked-for-delete failure gives true, including a service that no longer opens.
bool RemoveDriverService(host::Host& host, const char* name) {
    ManagerHandle manager(host.services);
    std::uint32_t error = 0;
    if (!StopDriverService(host.services, manager.get(), name, error)) {
        TraceError(host.debugOutput, error);
    }
    if (!DeleteDriverService(host.services, manager.get(), name, error)) {
        TraceError(host.debugOutput, error);
    }
    if (StartDriverService(host.services, manager.get(), name, error)) return true;
    TraceError(host.debugOutput, error);
    return error != host::kErrorServiceMarkedForDelete;
}

void InstallManualService(host::Host& host, int readerType, const char* port) {
    if (readerType < 1 || readerType > 2 || port == nullptr) return;
    const char* service = driverServiceNames[static_cast<std::size_t>(readerType)];
    const bool hasPort = std::string(port) != portChoices[0];
    // Later rows of a type already created only rewrite Device1: rows (1, COM1), (1, COM3), (1,
    // COM4) leave Device0 "COM1" and Device1 "COM4".
    if (manualServiceCreated[static_cast<std::size_t>(readerType)] != 0) {
        if (hasPort) WriteServiceParameter(host.registry, service, "Device1", port);
        return;
    }
    const char* typeName = readerTypeNames[static_cast<std::size_t>(readerType)];
    char displayName[64];
    if (readerType == 2) {
        std::snprintf(displayName, sizeof displayName, "Orvi %s For NT4.0", typeName);
    } else {
        std::snprintf(displayName, sizeof displayName, "Orvi %s", typeName);
    }
    const std::string imageFile = std::string(service) + ".sys";

    ManagerHandle manager(host.services);
    std::uint32_t error = 0;
    if (!CreateDriverService(host, manager.get(), service, displayName, imageFile.c_str(), error)) {
        // The flag stays 0 after a failed creation, so the next row of this type tries again.
        return;
    }
    if (hasPort) {
        WriteServiceParameter(host.registry, service, "Device0", port);
    } else {
        // A first row of "Disable" keeps the service but sets its Start to disabled.
        WriteServiceDword(host.registry, service, "Start", host::kServiceDisabled);
    }
    manualServiceCreated[static_cast<std::size_t>(readerType)] = 1;
}

// The start's error is neither returned nor traced.
void StartManualService(host::Host& host, int readerType) {
    if (readerType < 1 || readerType > 2) return;
    ManagerHandle manager(host.services);
    std::uint32_t error = 0;
    StartDriverService(host.services, manager.get(),
                       driverServiceNames[static_cast<std::size_t>(readerType)], error);
}

int InstallDetectedService(host::Host& host, const char* displayWord, const char* name,
                           const char* imageFile, int port, std::uint32_t& error) {
    error = host::kErrorSuccess;
    if (displayWord == nullptr || name == nullptr || imageFile == nullptr) {
        error = host::kErrorInvalidParameter;
        return 0;
    }
    // One flag for every name: after the first creation, calls for any name skip creation and keep
    // counting deviceIndex on. A failed creation changes neither, so the next call tries again.
    if (serviceCreated == 0) {
        ManagerHandle manager(host.services);
        char displayName[64];
        std::snprintf(displayName, sizeof displayName, "Orvi %s", displayWord);
        if (!CreateDriverService(host, manager.get(), name, displayName, imageFile, error)) {
            return 0;
        }
        serviceCreated = 1;
        deviceIndex = -1;
    }
    // Ports 1 then 3 give Device0 "COM1" and Device1 "COM3".
    ++deviceIndex;
    const std::string valueName = "Device" + std::to_string(deviceIndex);
    const std::string portName = "COM" + std::to_string(port);
    WriteServiceParameter(host.registry, name, valueName.c_str(), portName.c_str());
    return 1;
}

int InstallDetectedServices(host::Host& host, const DetectionResult& result) {
    const RdprobeIni ini(host.profiles, RdprobeIniPath(host.windowsDirectory));
    for (std::int32_t i = 0; result.records != nullptr && i < result.count; ++i) {
        const PortRecord& record = result.records[i];
        if (record.items == nullptr) continue;
        // The base name becomes the service name and the full driver name the image file.
        const std::optional<std::string> service = DriverBaseName(record.driverName);
        if (!service) continue;
        const std::string displayWord = ini.KindName(record.readerKind).substr(0, kKindNameLength);
        std::uint32_t error = 0;
        if (InstallDetectedService(host, displayWord.c_str(), service->c_str(), record.driverName,
                                   record.port, error) == 0) {
            TraceError(host.debugOutput, error);
        }
    }
    {
        // Scoped so this manager is closed before ControlResourceManager opens its own. "scrkv5t"
        // is started whichever drivers were installed.
        ManagerHandle manager(host.services);
        std::uint32_t error = 0;
        if (!StartDriverService(host.services, manager.get(), kReaderDriverService, error)) {
            TraceError(host.debugOutput, error);
        }
    }
    ControlResourceManager(host, true);
    return 1;
}

int ControlResourceManager(host::Host& host, bool start) {
    ManagerHandle manager(host.services);
    std::uint32_t error = 0;
    const host::ServiceHandle service = host.services.OpenService(
        manager.get(), kResourceManagerService, host::kServiceAllAccess, error);
    if (service == 0) return 0;
    int result = 0;
    if (start) {
        result = host.services.StartService(service, error) ? 1 : 0;
    } else {
        // Only a running service is stopped; one already stopped gives 0.
        host::ServiceState state{};
        if (host.services.QueryServiceStatus(service, state, error) &&
            state == host::kServiceRunning) {
            if (host.services.ControlService(service, host::kServiceControlStop, state, error)) {
                // Each poll waits a second first, and the loop ends on a failed query or any state
                // but stop pending. Pending for three polls, then stopped, gives 1 after about
                // four seconds.
                for (int polls = 0; polls < kMaxStopPolls; ++polls) {
                    WaitMilliseconds(host.clock, kStopPollIntervalMs);
                    if (!host.services.QueryServiceStatus(service, state, error) ||
                        state != host::kServiceStopPending) {
                        break;
                    }
                }
            }
            result = state == host::kServiceStopped ? 1 : 0;
        }
    }
    host.services.CloseServiceHandle(service);
    return result;
}

}  // namespace rdprobe
