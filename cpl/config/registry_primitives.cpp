/*
 * Wraps the host registry in the few paths the applet uses: the Services key under
 * SYSTEM\CurrentControlSet, its EventLog\System and VxD subkeys, and the RunOnce key. Each helper
 * opens keys one level at a time, closes each intermediate key once the next is open, and returns
 * 0 or false at the first key that fails. A caller therefore owns only a key that is handed back
 * to it. The public value writers take names, not keys, and flush and close the keys they open
 * themselves.
 */
#include "cpl/config/registry_primitives.h"

#include <cstring>
#include <span>

#include "cpl/config/trace_error.h"
#include "cpl/host/error_codes.h"

namespace rdprobe {
namespace {

// One access mask is used for every open and create here.
constexpr std::uint32_t kAccess = host::kKeyReadSetCreate;

host::RegistryKey Open(host::Registry& registry, host::RegistryKey parent, const char* name) {
    host::RegistryKey key = 0;
    // Any status other than success becomes key 0, the failure mark that every caller tests.
    if (registry.OpenKey(parent, name, kAccess, key) != host::kErrorSuccess) return 0;
    return key;
}

host::RegistryKey Create(host::Registry& registry, host::RegistryKey parent, const char* name) {
    host::RegistryKey key = 0;
    // Whether the key was created or was already there is not used; both count as success.
    host::Disposition disposition{};
    if (registry.CreateKey(parent, name, kAccess, key, disposition) != host::kErrorSuccess) return 0;
    return key;
}

// Opens `first` below `parent`, then `second` below it, closing the intermediate key.
host::RegistryKey OpenTwoLevels(host::Registry& registry, host::RegistryKey parent,
                                const char* first, const char* second) {
    // A 0 parent passes straight through as a failure.
    if (parent == 0) return 0;
    const host::RegistryKey middle = Open(registry, parent, first);
    if (middle == 0) return 0;
    const host::RegistryKey key = Open(registry, middle, second);
    // The middle key is closed whether or not the second open worked.
    registry.CloseKey(middle);
    return key;
}

// Opens services root\service, not creating it.
host::RegistryKey OpenServiceKey(host::Registry& registry, const char* service) {
    const host::RegistryKey root = OpenServicesKey(registry);
    if (root == 0) return 0;
    const host::RegistryKey key = Open(registry, root, service);
    registry.CloseKey(root);
    return key;
}

// Views the text as bytes without copying; the caller decides whether the count includes the NUL.
std::span<const std::uint8_t> Bytes(const char* text, std::size_t count) {
    return {reinterpret_cast<const std::uint8_t*>(text), count};
}

bool SetFlushClose(host::Registry& registry, host::RegistryKey key, const char* valueName,
                   std::uint32_t type, std::span<const std::uint8_t> data) {
    // Flush and close run even when the write failed, so the key is always released; the result
    // reports only the write.
    const bool written = registry.SetValue(key, valueName, type, data) == host::kErrorSuccess;
    registry.FlushKey(key);
    registry.CloseKey(key);
    return written;
}

bool SetDword(host::Registry& registry, host::RegistryKey key, const char* valueName,
              std::uint32_t value) {
    // Stored least significant byte first: 0x12345678 goes in as 78 56 34 12.
    const std::uint8_t data[4] = {static_cast<std::uint8_t>(value),
                                  static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value >> 16),
                                  static_cast<std::uint8_t>(value >> 24)};
    return SetFlushClose(registry, key, valueName, host::kRegDword, data);
}

}  // namespace

host::RegistryKey OpenServicesKey(host::Registry& registry) {
    // SYSTEM is opened first, then CurrentControlSet and Services through OpenTwoLevels, and
    // SYSTEM is closed before returning.
    const host::RegistryKey system = Open(registry, host::kLocalMachine, "SYSTEM");
    if (system == 0) return 0;
    const host::RegistryKey services = OpenTwoLevels(registry, system, "CurrentControlSet",
                                                     "Services");
    registry.CloseKey(system);
    return services;
}

host::RegistryKey CreateServiceSubKey(host::Registry& registry, const char* name) {
    if (name == nullptr) return 0;
    const host::RegistryKey root = OpenServicesKey(registry);
    if (root == 0) return 0;
    // Uses Create rather than Open, so a missing service key is made; the caller owns the key
    // returned.
    const host::RegistryKey key = Create(registry, root, name);
    registry.CloseKey(root);
    return key;
}

host::RegistryKey CreateEventLogSubKey(host::Registry& registry, const char* name) {
    if (name == nullptr) return 0;
    const host::RegistryKey root = OpenServicesKey(registry);
    if (root == 0) return 0;
    // Opens EventLog and then System under the Services root, without creating either level.
    const host::RegistryKey system = OpenTwoLevels(registry, root, "EventLog", "System");
    registry.CloseKey(root);
    if (system == 0) return 0;
    const host::RegistryKey key = Create(registry, system, name);
    registry.CloseKey(system);
    return key;
}

bool DeleteServiceValue(host::Registry& registry, const char* service, const char* value) {
    if (service == nullptr || value == nullptr) return false;
    const host::RegistryKey key = OpenServiceKey(registry, service);
    if (key == 0) return false;
    // The key is flushed and closed even when the delete failed.
    const bool deleted = registry.DeleteValue(key, value) == host::kErrorSuccess;
    registry.FlushKey(key);
    registry.CloseKey(key);
    return deleted;
}

bool DeleteServiceSubKey(host::Registry& registry, const char* service, const char* subKey) {
    if (service == nullptr || subKey == nullptr) return false;
    const host::RegistryKey key = OpenServiceKey(registry, service);
    if (key == 0) return false;
    // The subkey delete's status is not checked, so true only means the service key opened.
    registry.DeleteKey(key, subKey);
    registry.FlushKey(key);
    registry.CloseKey(key);
    return true;
}

bool WriteServiceDword(host::Registry& registry, const char* service, const char* valueName,
                       std::uint32_t value) {
    if (valueName == nullptr) return false;
    // Creates the service key when it is missing, before writing into it.
    const host::RegistryKey key = CreateServiceSubKey(registry, service);
    if (key == 0) return false;
    return SetDword(registry, key, valueName, value);
}

bool WriteServiceParameter(host::Registry& registry, const char* service, const char* valueName,
                           const char* text) {
    if (valueName == nullptr || text == nullptr) return false;
    const host::RegistryKey key = CreateServiceSubKey(registry, service);
    if (key == 0) return false;
    // The value goes under a Parameters subkey, made when absent, and the service key is closed
    // first.
    const host::RegistryKey parameters = Create(registry, key, "Parameters");
    registry.CloseKey(key);
    if (parameters == 0) return false;
    // The string is stored as strlen bytes, without its NUL.
    return SetFlushClose(registry, parameters, valueName, host::kRegSz,
                         Bytes(text, std::strlen(text)));
}

bool WriteEventLogDword(host::Registry& registry, const char* source, const char* valueName,
                        std::uint32_t value) {
    if (valueName == nullptr) return false;
    const host::RegistryKey key = CreateEventLogSubKey(registry, source);
    if (key == 0) return false;
    return SetDword(registry, key, valueName, value);
}

bool WriteEventLogString(host::Registry& registry, const char* source, const char* valueName,
                         const char* text) {
    if (valueName == nullptr || text == nullptr) return false;
    const host::RegistryKey key = CreateEventLogSubKey(registry, source);
    if (key == 0) return false;
    // Here the stored bytes include the terminating NUL.
    return SetFlushClose(registry, key, valueName, host::kRegSz,
                         Bytes(text, std::strlen(text) + 1));
}

bool DeleteServiceKey(host::Registry& registry, const char* name) {
    if (name == nullptr) return false;
    const host::RegistryKey root = OpenServicesKey(registry);
    if (root == 0) return false;
    // Removes the whole subtree and ignores its status, so true only says the Services root
    // opened.
    registry.DeleteTree(root, name);
    registry.CloseKey(root);
    return true;
}

host::RegistryKey OpenVxdKey(host::Registry& registry) {
    const host::RegistryKey root = OpenServicesKey(registry);
    if (root == 0) return 0;
    // VxD is looked for under Services and is never created here.
    const host::RegistryKey vxd = Open(registry, root, "VxD");
    registry.CloseKey(root);
    return vxd;
}

host::RegistryKey CreateVxdSubKey(host::Registry& registry, const char* name) {
    if (name == nullptr) return 0;
    const host::RegistryKey vxd = OpenVxdKey(registry);
    if (vxd == 0) return 0;
    const host::RegistryKey key = Create(registry, vxd, name);
    registry.CloseKey(vxd);
    return key;
}

std::uint32_t AddRunOnceEntry(host::Registry& registry, host::DebugOutput& debug,
                              const char* valueName, const char* text) {
    if (valueName == nullptr || text == nullptr) return host::kErrorInvalidParameter;
    host::RegistryKey key = 0;
    const std::uint32_t opened =
        registry.OpenKey(host::kLocalMachine, kRunOnceKeyPath, host::kKeyAllAccess, key);
    if (opened != host::kErrorSuccess) {
        TraceError(debug, "GetLastError:RegOpenKeyEx()");
        return opened;
    }
    // A failed write is only traced, and the return value comes from closing the key.
    if (registry.SetValue(key, valueName, host::kRegSz, Bytes(text, std::strlen(text))) !=
        host::kErrorSuccess) {
        TraceError(debug, "GetLastError:RegSetValueEx()");
    }
    const std::uint32_t closed = registry.CloseKey(key);
    if (closed != host::kErrorSuccess) TraceError(debug, "GetLastError:RegCloseKey()");
    return closed;
}

}  // namespace rdprobe
