// The service control manager as a model with the platform's semantics, over a Registry where
// services live under SYSTEM\CurrentControlSet\Services as the platform keeps them:
// - creating a service writes its key: "Type", "Start", "ErrorControl", "ImagePath",
//   "DisplayName", "Group", "DependOnGroup", "DependOnService" and the subkey "Security";
// - a service marked for deletion refuses starts with kErrorServiceMarkedForDelete and blocks a
//   new service of its name; it is removed, key and all, once it is stopped and its last
//   handle is closed;
// - stop controls, starts and status queries follow each service's scripted behaviour, with
//   time on the given clock (a slow stop stays pending for a while, or for ever).
//
// The memory host uses it as it is; the posix host keeps the service states in a file
// (Changed). Single-threaded, as the utility is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cpl/host/clock.h"
#include "cpl/host/registry.h"
#include "cpl/host/services.h"

namespace platform::services {

inline constexpr std::string_view kServicesPath = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr std::uint32_t kStopsNever = 0xFFFFFFFFu;

// How a service answers; the default stops at once and starts when asked.
struct ServiceBehaviour {
    bool refusesStop = false;     // the stop control fails with kErrorServiceCannotAcceptControl
    std::uint32_t stopDelayMs = 0;  // pending this long after a stop control; kStopsNever
    bool failsStart = false;        // starts fail with kErrorServiceRequestTimeout
};

struct ServiceRecord {
    std::string name;
    rdprobe::host::ServiceState state = rdprobe::host::kServiceStopped;
    bool markedForDelete = false;
    ServiceBehaviour behaviour;
    std::uint32_t stopDueMs = 0;
    // What was asked of it, for tests.
    int stopControls = 0;
    int statusQueries = 0;
    int startRequests = 0;
    std::vector<std::uint32_t> queryTicks;  // clock at each status query
};

class ServiceControlModel : public rdprobe::host::ServiceManager {
  public:
    ServiceControlModel(rdprobe::host::Registry& registry, rdprobe::host::Clock& clock);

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

    // Puts a service in place as if installed earlier (its key is created when missing), in
    // `state`, answering as `behaviour` says.
    void Install(const std::string& name, rdprobe::host::ServiceState state,
                 ServiceBehaviour behaviour = {});
    // The service of that name (any case), or null.
    const ServiceRecord* Find(std::string_view name) const;
    std::vector<ServiceRecord> Records() const;
    std::size_t OpenHandles() const { return handles_.size(); }

  protected:
    // Called after every change of a service's existence or state; adapters that keep the
    // states elsewhere store them here.
    virtual void Changed() {}
    // Replaces the records (an adapter loading its stored states).
    void Restore(std::vector<ServiceRecord> records);

  private:
    struct Handle {
        bool isManager = false;
        std::string service;  // folded name
    };
    ServiceRecord* Lookup(rdprobe::host::ServiceHandle handle, std::uint32_t& error);
    void UpdateState(ServiceRecord& record);
    void RemoveIfDue(const std::string& folded);
    void WriteServiceKey(const rdprobe::host::ServiceConfig& config);

    rdprobe::host::Registry& registry_;
    rdprobe::host::Clock& clock_;
    std::map<std::string, ServiceRecord> services_;  // by folded name
    std::map<rdprobe::host::ServiceHandle, Handle> handles_;
    rdprobe::host::ServiceHandle nextHandle_ = 0x1000;
};

}  // namespace platform::services
