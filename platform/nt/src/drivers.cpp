// Driver objects: loading modules, calling their entry, their message tables, unloading.
#include <dlfcn.h>

#include <memory>
#include <vector>

#include "internal.h"
#include "nt/hosted/pnp.h"

using namespace nt::internal;

namespace {

// Records live on the heap and are owned by gDrivers. DriverName.Buffer points into name, and a
// record's address does not change when the vector grows.
struct DriverRecord {
    PDRIVER_OBJECT object;
    std::string serviceName;
    std::u16string name;  // backs DriverName
    void* module;         // dlopen handle; null for built-in drivers
    const MESSAGE_TABLE_ENTRY* messages;
};

std::vector<std::unique_ptr<DriverRecord>> gDrivers;

// The default for every major function. It completes the request with
// STATUS_INVALID_DEVICE_REQUEST and zero information.
NTSTATUS RejectRequest(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

PDRIVER_OBJECT CreateDriver(const std::string& serviceName, PDRIVER_INITIALIZE entry,
                            const MESSAGE_TABLE_ENTRY* messages, void* module,
                            NTSTATUS* status) {
    auto record = std::make_unique<DriverRecord>();
    record->serviceName = serviceName;
    record->name = nt::hosted::Widen("\\Driver\\" + serviceName);
    record->module = module;
    record->messages = messages;
    auto* driver = new DRIVER_OBJECT{};
    driver->Type = IO_TYPE_DRIVER;
    driver->Size = sizeof(DRIVER_OBJECT);
    driver->DriverExtension = new DRIVER_EXTENSION{};
    driver->DriverExtension->DriverObject = driver;
    driver->DriverName.Buffer = record->name.data();
    // The length is in bytes without a terminator: "\Driver\" plus a three-letter service name is
    // 11 characters, or 22 bytes.
    driver->DriverName.Length = static_cast<USHORT>(record->name.size() * sizeof(WCHAR));
    driver->DriverName.MaximumLength = driver->DriverName.Length;
    driver->DriverInit = entry;
    // Every major function is rejected until the driver's entry sets its own dispatch routine.
    for (auto& dispatch : driver->MajorFunction) dispatch = RejectRequest;
    record->object = driver;
    std::u16string registryPath = nt::hosted::Widen(
        "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + serviceName);
    // The registry path string lives only for the entry call; a driver that needs it later must
    // keep its own copy.
    UNICODE_STRING path{static_cast<USHORT>(registryPath.size() * sizeof(WCHAR)),
                        static_cast<USHORT>(registryPath.size() * sizeof(WCHAR)),
                        registryPath.data()};
    {
        std::lock_guard lock(ObjectLock());
        // The driver is registered before its entry runs, so DriverMessages works during the entry
        // and UnloadDriver can find it if the entry fails.
        gDrivers.push_back(std::move(record));
    }
    {
        DriverScope scope(driver);
        *status = entry(driver, &path);
    }
    // A failing entry is torn down at once. Its DriverUnload is called if it set one, and a loaded
    // module is closed.
    if (!NT_SUCCESS(*status)) {
        nt::hosted::UnloadDriver(driver);
        return nullptr;
    }
    return driver;
}

}  // namespace

namespace nt::internal {

// The table ends at the first entry with null Text; if codes repeat, the last match wins. For an
// unknown driver, both outputs are left untouched.
void DriverMessages(PDRIVER_OBJECT driver, std::string* serviceName, std::string* text,
                    NTSTATUS code) {
    std::lock_guard lock(ObjectLock());
    for (const auto& record : gDrivers) {
        if (record->object != driver) continue;
        *serviceName = record->serviceName;
        for (const MESSAGE_TABLE_ENTRY* m = record->messages; m && m->Text; ++m) {
            if (m->Code == code) *text = m->Text;
        }
        return;
    }
}

void UnloadAllDrivers() {
    std::vector<PDRIVER_OBJECT> drivers;
    {
        std::lock_guard lock(ObjectLock());
        for (const auto& record : gDrivers) drivers.push_back(record->object);
    }
    // Unloads in reverse order of loading, so drivers loaded later go first.
    for (auto it = drivers.rbegin(); it != drivers.rend(); ++it) nt::hosted::UnloadDriver(*it);
}

}  // namespace nt::internal

namespace nt::hosted {

PDRIVER_OBJECT LoadDriverModule(const std::string& path, const std::string& serviceName,
                                NTSTATUS* status) {
    // RTLD_NOW resolves every symbol at load time, so missing imports fail here rather than on
    // first call. RTLD_LOCAL keeps the module's symbols from resolving other modules.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry"));
    if (entry == nullptr) {
        dlclose(module);
        *status = STATUS_INVALID_PARAMETER;
        return nullptr;
    }
    // The message table is optional; a module without it gets a null table, which DriverMessages
    // treats as empty.
    auto messages = static_cast<const MESSAGE_TABLE_ENTRY*>(
        dlsym(module, DRIVER_MESSAGE_TABLE_SYMBOL));
    return CreateDriver(serviceName, entry, messages, module, status);
}

PDRIVER_OBJECT LoadBuiltinDriver(const std::string& serviceName, PDRIVER_INITIALIZE entry,
                                 const MESSAGE_TABLE_ENTRY* messageTable, NTSTATUS* status) {
    return CreateDriver(serviceName, entry, messageTable, nullptr, status);
}

void UnloadDriver(PDRIVER_OBJECT driver) {
    // The record is taken out of gDrivers under the lock first, so the driver is no longer listed
    // by the time its unload routine runs.
    std::unique_ptr<DriverRecord> record;
    {
        std::lock_guard lock(ObjectLock());
        for (auto it = gDrivers.begin(); it != gDrivers.end(); ++it) {
            if ((*it)->object == driver) {
                record = std::move(*it);
                gDrivers.erase(it);
                break;
            }
        }
    }
    if (record == nullptr) {
        VerifierFault("UnloadDriver of an unknown driver");
        return;
    }
    // Remaining devices are reported, but the unload goes on.
    if (driver->DeviceObject != nullptr) {
        VerifierFault("driver " + record->serviceName + " unloaded while it still has devices");
    }
    if (driver->DriverUnload != nullptr) {
        DriverScope scope(driver);
        driver->DriverUnload(driver);
    }
    CheckDriverLeaks(driver, "when the driver was unloaded");
    delete driver->DriverExtension;
    delete driver;
    // The module is closed last, because the driver's unload routine and any other code it ran
    // live inside it.
    if (record->module != nullptr) dlclose(record->module);
}

}  // namespace nt::hosted
