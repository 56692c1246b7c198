/*
 * Keeps the service table behind a host::ServiceManager. Records are keyed by folded name in
 * services_, and handles_ maps each handle number either to the manager or to one folded name.
 * CreateService and Install add records, and CreateService also writes the registry key through
 * WriteServiceKey. The start, control, delete and query calls first resolve their handle through
 * Lookup, and all but delete bring a pending stop up to date through UpdateState before reading
 * state. DeleteService only marks a record; the record and its key go when CloseServiceHandle
 * drops the last handle naming a stopped service. Changes of existence or state call Changed,
 * except Restore, which replaces the table wholesale.
 */
#include "platform/host/services/service_control_model.h"

#include <algorithm>

#include "cpl/host/error_codes.h"
#include "platform/host/registry/registry_tree.h"

namespace platform::services {

namespace host = rdprobe::host;
using host::ServiceHandle;
using registry::FoldName;

namespace {

// What the manager stores as a new service's security descriptor: a self-relative
// descriptor header with no owner, group or lists, which no reader here interprets.
constexpr std::uint8_t kDefaultSecurity[20] = {1, 0, 0x04, 0x80};

// Little-endian REG_DWORD bytes: 0x12345678 becomes 78 56 34 12.
std::vector<std::uint8_t> Dword(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A REG_SZ or REG_EXPAND_SZ payload is the text plus one terminating zero, so an empty text gives
// the single byte 0.
std::vector<std::uint8_t> String(std::string_view text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

// Each text ends in a zero and the list ends in one more: {"a","bc"} gives a\0bc\0\0, and an empty
// list gives a single zero byte.
std::vector<std::uint8_t> MultiString(const std::vector<std::string>& texts) {
    std::vector<std::uint8_t> data;
    for (const std::string& text : texts) {
        data.insert(data.end(), text.begin(), text.end());
        data.push_back(0);
    }
    data.push_back(0);
    return data;
}

void Set(host::Registry& registry, host::RegistryKey key, std::string_view name,
         std::uint32_t type, const std::vector<std::uint8_t>& data) {
    registry.SetValue(key, name, type, data);
}

}  // namespace

ServiceControlModel::ServiceControlModel(host::Registry& registry, host::Clock& clock)
    : registry_(registry), clock_(clock) {}

// Always succeeds and ignores the access mask. The handle is only marked as a manager and carries
// no service name.
ServiceHandle ServiceControlModel::OpenManager(std::uint32_t, std::uint32_t& error) {
    // Manager and service handles share one counter starting at 0x1000, so the 0 returned on
    // failure is not among the early numbers handed out.
    const ServiceHandle handle = nextHandle_++;
    handles_[handle] = Handle{true, {}};
    error = host::kErrorSuccess;
    return handle;
}

// Creates or opens Services\<name> under local machine. If that fails, nothing is written and the
// caller is not told, so CreateService still records the service.
void ServiceControlModel::WriteServiceKey(const host::ServiceConfig& config) {
    host::RegistryKey key = 0;
    host::Disposition disposition{};
    const std::string path = std::string(kServicesPath) + "\\" + config.name;
    if (registry_.CreateKey(host::kLocalMachine, path, host::kKeyAllAccess, key, disposition) !=
        host::kErrorSuccess) {
        return;
    }
    std::vector<std::string> groups;
    std::vector<std::string> services;
    // A dependency starting with '+' names a load-order group and is stored without the '+':
    // "+Base" goes to DependOnGroup as "Base", while "Tcpip" goes to DependOnService. An empty
    // string goes to the services list.
    for (const std::string& dependency : config.dependencies) {
        if (!dependency.empty() && dependency[0] == '+') {
            groups.push_back(dependency.substr(1));
        } else {
            services.push_back(dependency);
        }
    }
    Set(registry_, key, "Type", host::kRegDword, Dword(config.serviceType));
    Set(registry_, key, "Start", host::kRegDword, Dword(config.startType));
    Set(registry_, key, "ErrorControl", host::kRegDword, Dword(config.errorControl));
    Set(registry_, key, "ImagePath", host::kRegExpandSz, String(config.binaryPath));
    Set(registry_, key, "DisplayName", host::kRegSz, String(config.displayName));
    // Group is written only when set, but both dependency lists are always written, an empty one
    // as a lone zero byte.
    if (!config.loadOrderGroup.empty()) {
        Set(registry_, key, "Group", host::kRegSz, String(config.loadOrderGroup));
    }
    Set(registry_, key, "DependOnGroup", host::kRegMultiSz, MultiString(groups));
    Set(registry_, key, "DependOnService", host::kRegMultiSz, MultiString(services));
    // The Security subkey is best effort: when it cannot be created, the service key is still
    // flushed and closed.
    host::RegistryKey security = 0;
    if (registry_.CreateKey(key, "Security", host::kKeyAllAccess, security, disposition) ==
        host::kErrorSuccess) {
        registry_.SetValue(security, "Security", host::kRegBinary, kDefaultSecurity);
        registry_.CloseKey(security);
    }
    registry_.FlushKey(key);
    registry_.CloseKey(key);
}

ServiceHandle ServiceControlModel::CreateService(ServiceHandle manager,
                                                 const host::ServiceConfig& config,
                                                 std::uint32_t& error) {
    const auto found = handles_.find(manager);
    // Only a manager handle can create; a service handle or an unknown number gives
    // kErrorInvalidHandle.
    if (found == handles_.end() || !found->second.isManager) {
        error = host::kErrorInvalidHandle;
        return 0;
    }
    if (config.name.empty() || config.binaryPath.empty()) {
        error = host::kErrorInvalidParameter;
        return 0;
    }
    const std::string folded = FoldName(config.name);
    // Names are compared after folding. A clash with a service awaiting deletion reports
    // kErrorServiceMarkedForDelete instead of kErrorServiceExists.
    if (const auto existing = services_.find(folded); existing != services_.end()) {
        error = existing->second.markedForDelete ? host::kErrorServiceMarkedForDelete
                                                 : host::kErrorServiceExists;
        return 0;
    }
    WriteServiceKey(config);
    // The new record starts stopped, unmarked and with the default behaviour. The name keeps its
    // given case for the registry key and for Records.
    ServiceRecord record;
    record.name = config.name;
    services_[folded] = record;
    Changed();
    // The caller gets an open service handle, and that handle keeps the record alive past a later
    // DeleteService until it is closed.
    const ServiceHandle handle = nextHandle_++;
    handles_[handle] = Handle{false, folded};
    error = host::kErrorSuccess;
    return handle;
}

// Access is ignored. A service marked for deletion can still be opened, and each open adds a
// handle that delays its removal.
ServiceHandle ServiceControlModel::OpenService(ServiceHandle manager, std::string_view name,
                                               std::uint32_t, std::uint32_t& error) {
    const auto found = handles_.find(manager);
    if (found == handles_.end() || !found->second.isManager) {
        error = host::kErrorInvalidHandle;
        return 0;
    }
    const std::string folded = FoldName(name);
    if (services_.count(folded) == 0) {
        error = host::kErrorServiceDoesNotExist;
        return 0;
    }
    const ServiceHandle handle = nextHandle_++;
    handles_[handle] = Handle{false, folded};
    error = host::kErrorSuccess;
    return handle;
}

// Resolves a service handle to its record and rejects manager handles. A handle whose record was
// dropped by Restore gives kErrorServiceDoesNotExist.
ServiceRecord* ServiceControlModel::Lookup(ServiceHandle handle, std::uint32_t& error) {
    const auto found = handles_.find(handle);
    if (found == handles_.end() || found->second.isManager) {
        error = host::kErrorInvalidHandle;
        return nullptr;
    }
    const auto service = services_.find(found->second.service);
    if (service == services_.end()) {
        error = host::kErrorServiceDoesNotExist;
        return nullptr;
    }
    return &service->second;
}

// Only a pending stop with a finite delay moves on its own. kStopsNever keeps it pending for good,
// and every other state is left as set.
void ServiceControlModel::UpdateState(ServiceRecord& record) {
    if (record.state != host::kServiceStopPending ||
        record.behaviour.stopDelayMs == kStopsNever) {
        return;
    }
    // The signed difference survives tick wraparound: due 0xFFFFFFF0 and tick 0x10 differ by 0x20,
    // which is not negative, so the stop completes instead of waiting until the tick wraps again.
    if (static_cast<std::int32_t>(clock_.TickCount() - record.stopDueMs) >= 0) {
        record.state = host::kServiceStopped;
        Changed();
    }
}

bool ServiceControlModel::StartService(ServiceHandle service, std::uint32_t& error) {
    ServiceRecord* record = Lookup(service, error);
    if (record == nullptr) return false;
    // Counted before any check, so refused starts are counted too.
    ++record->startRequests;
    // A stop whose delay has passed counts as stopped here, so a start right after it can succeed.
    UpdateState(*record);
    // The checks run in this order: the deletion mark, then any state other than stopped (running
    // or still stop-pending), then a scripted start failure.
    if (record->markedForDelete) {
        error = host::kErrorServiceMarkedForDelete;
    } else if (record->state != host::kServiceStopped) {
        error = host::kErrorServiceAlreadyRunning;
    } else if (record->behaviour.failsStart) {
        error = host::kErrorServiceRequestTimeout;
    } else {
        record->state = host::kServiceRunning;
        Changed();
        error = host::kErrorSuccess;
        return true;
    }
    return false;
}

bool ServiceControlModel::ControlService(ServiceHandle service, std::uint32_t control,
                                         host::ServiceState& state, std::uint32_t& error) {
    // The state output is filled before the control is checked, so even a refused control reports
    // where the service stands.
    ServiceRecord* record = Lookup(service, error);
    if (record == nullptr) return false;
    UpdateState(*record);
    state = record->state;
    // Only stop is modelled. Other controls are rejected before stopControls is counted.
    if (control != host::kServiceControlStop) {
        error = host::kErrorInvalidParameter;
        return false;
    }
    ++record->stopControls;
    // A service that is already stopped or stop-pending gives kErrorServiceNotActive, yet the
    // attempt is still counted.
    if (record->state != host::kServiceRunning) {
        error = host::kErrorServiceNotActive;
        return false;
    }
    if (record->behaviour.refusesStop) {
        error = host::kErrorServiceCannotAcceptControl;
        return false;
    }
    // With no delay the stop is immediate; otherwise it falls due at now plus the delay, so tick
    // 1000 with 500 ms gives 1500. With kStopsNever the sum wraps, but UpdateState never reads it.
    if (record->behaviour.stopDelayMs == 0) {
        record->state = host::kServiceStopped;
    } else {
        record->state = host::kServiceStopPending;
        record->stopDueMs = clock_.TickCount() + record->behaviour.stopDelayMs;
    }
    Changed();
    state = record->state;
    error = host::kErrorSuccess;
    return true;
}

// Only marks the record; removal waits for the service to stop and its last handle to close. A
// second delete gives kErrorServiceMarkedForDelete.
bool ServiceControlModel::DeleteService(ServiceHandle service, std::uint32_t& error) {
    ServiceRecord* record = Lookup(service, error);
    if (record == nullptr) return false;
    if (record->markedForDelete) {
        error = host::kErrorServiceMarkedForDelete;
        return false;
    }
    record->markedForDelete = true;
    Changed();
    error = host::kErrorSuccess;
    return true;
}

bool ServiceControlModel::QueryServiceStatus(ServiceHandle service, host::ServiceState& state,
                                             std::uint32_t& error) {
    ServiceRecord* record = Lookup(service, error);
    if (record == nullptr) return false;
    ++record->statusQueries;
    // The tick is recorded before UpdateState, once for every successful query.
    record->queryTicks.push_back(clock_.TickCount());
    UpdateState(*record);
    state = record->state;
    error = host::kErrorSuccess;
    return true;
}

// Erases a marked service once it is stopped and no service handle names it. Otherwise the service
// stays, to be tried again on the next close of one of its handles.
void ServiceControlModel::RemoveIfDue(const std::string& folded) {
    const auto service = services_.find(folded);
    if (service == services_.end() || !service->second.markedForDelete) return;
    UpdateState(service->second);
    if (service->second.state != host::kServiceStopped) return;
    // Manager handles carry no service name and never count as references.
    const bool referenced = std::any_of(handles_.begin(), handles_.end(), [&](const auto& entry) {
        return !entry.second.isManager && entry.second.service == folded;
    });
    if (referenced) return;
    // The key is deleted by the record's stored name under the Services key. If that key cannot be
    // opened, the record is erased anyway.
    host::RegistryKey services = 0;
    if (registry_.OpenKey(host::kLocalMachine, kServicesPath, host::kKeyAllAccess, services) ==
        host::kErrorSuccess) {
        registry_.DeleteTree(services, service->second.name);
        registry_.FlushKey(services);
        registry_.CloseKey(services);
    }
    services_.erase(service);
    Changed();
}

bool ServiceControlModel::CloseServiceHandle(ServiceHandle handle) {
    const auto found = handles_.find(handle);
    if (found == handles_.end()) return false;
    // The name is copied before the erase, which invalidates found. The closing handle then no
    // longer counts as a reference in RemoveIfDue.
    const std::string service = found->second.service;
    handles_.erase(found);
    if (!service.empty()) RemoveIfDue(service);
    return true;
}

// Creates only the bare key, with no values. It replaces any record of the same folded name, which
// resets that record's counters and deletion mark.
void ServiceControlModel::Install(const std::string& name, host::ServiceState state,
                                  ServiceBehaviour behaviour) {
    host::RegistryKey key = 0;
    host::Disposition disposition{};
    if (registry_.CreateKey(host::kLocalMachine, std::string(kServicesPath) + "\\" + name,
                            host::kKeyAllAccess, key, disposition) == host::kErrorSuccess) {
        registry_.CloseKey(key);
    }
    ServiceRecord record;
    record.name = name;
    record.state = state;
    record.behaviour = behaviour;
    services_[FoldName(name)] = record;
    Changed();
}

const ServiceRecord* ServiceControlModel::Find(std::string_view name) const {
    const auto found = services_.find(FoldName(name));
    return found == services_.end() ? nullptr : &found->second;
}

// Returns copies, ordered by folded name as the map keeps them.
std::vector<ServiceRecord> ServiceControlModel::Records() const {
    std::vector<ServiceRecord> records;
    for (const auto& [folded, record] : services_) records.push_back(record);
    return records;
}

// Does not call Changed, so an adapter loading its states is not asked to store them again. Of
// records whose names fold alike, the last one wins, and open handles may now name missing
// services.
void ServiceControlModel::Restore(std::vector<ServiceRecord> records) {
    services_.clear();
    for (ServiceRecord& record : records) {
        const std::string folded = FoldName(record.name);
        services_[folded] = std::move(record);
    }
}

}  // namespace platform::services
