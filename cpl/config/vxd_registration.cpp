/*
 * RegisterDetectedVxds turns each usable record's port into a zero-based index and passes it to
 * RegisterVxdReader. RegisterVxdReader stores that index as a one-byte Port in a newly made
 * Device<n> subkey of the driver's service key. It then registers smclib and the driver's VxD as
 * static under the VxD root.
 */
#include "cpl/config/vxd_registration.h"

#include <cstdint>
#include <string>

#include "cpl/config/driver_name.h"
#include "cpl/config/registry_primitives.h"
#include "cpl/host/error_codes.h"

namespace rdprobe {
namespace {

// The single byte written as "Start" of each static VxD.
constexpr std::uint8_t kStaticStart = 0;

void WriteStaticVxd(host::Registry& registry, const char* name, const std::string& file) {
    const host::RegistryKey key = CreateVxdSubKey(registry, name);
    if (key == 0) return;
    const auto* text = reinterpret_cast<const std::uint8_t*>(file.c_str());
    // The byte count includes the terminating NUL.
    registry.SetValue(key, "StaticVxD", host::kRegSz, {text, file.size() + 1});
    registry.SetValue(key, "Start", host::kRegBinary, {&kStaticStart, 1});
    registry.CloseKey(key);
}

}  // namespace

void RegisterVxdReader(host::Registry& registry, const char* driverName, int portIndex) {
    if (driverName == nullptr || portIndex < -1 || portIndex > 254) return;
    const host::RegistryKey service = CreateServiceSubKey(registry, driverName);
    if (service == 0) return;
    host::RegistryKey device = 0;
    // Existing subkeys are closed and skipped: with Device0 and Device1 present, Device2 is made.
    // A failed create ends the whole registration.
    for (int n = 0;; ++n) {
        host::Disposition disposition{};
        const std::string name = "Device" + std::to_string(n);
        if (registry.CreateKey(service, name, host::kKeyReadSetCreate, device, disposition) !=
            host::kErrorSuccess) {
            registry.CloseKey(service);
            return;
        }
        if (disposition == host::Disposition::CreatedNewKey) break;
        registry.CloseKey(device);
    }
    // -1 becomes byte 255; COM3, index 2, becomes byte 2.
    const std::uint8_t port = static_cast<std::uint8_t>(portIndex);
    registry.SetValue(device, "Port", host::kRegBinary, {&port, 1});
    registry.FlushKey(device);
    registry.CloseKey(device);
    registry.CloseKey(service);

    // Written again for every registered port, with the same values.
    WriteStaticVxd(registry, "smclib", "smclib.vxd");
    WriteStaticVxd(registry, driverName, std::string(driverName) + ".vxd");
}

int RegisterDetectedVxds(host::Registry& registry, const DetectionResult& result) {
    for (std::int32_t i = 0; result.records != nullptr && i < result.count; ++i) {
        const PortRecord& record = result.records[i];
        if (record.items == nullptr) continue;
        const std::optional<std::string> driver = DriverBaseName(record.driverName);
        if (!driver) continue;
        RegisterVxdReader(registry, driver->c_str(), record.port - 1);
    }
    return 1;
}

}  // namespace rdprobe
