// The registry operations the configuration writer is built from. All paths are below
// HKEY_LOCAL_MACHINE: the services root SYSTEM\CurrentControlSet\Services, a service's key and
// its "Parameters" key below it, the event-log source keys below Services\EventLog\System, the
// VxD root Services\VxD, and the RunOnce key.
//
// Each operation opens what it needs and closes every key it opened before returning; those
// that change a service or event-log key flush the key they changed. Keys are opened and made
// with kKeyReadSetCreate, the RunOnce key with kKeyAllAccess. A null name is refused (the
// result is then a failure). Keys handed out (the Open* and Create* results) belong to the
// caller, who closes them; 0 means none.
#pragma once

#include <cstdint>

#include "cpl/host/debug_output.h"
#include "cpl/host/registry.h"

namespace rdprobe {

inline constexpr const char* kRunOnceKeyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Services root, opened one level at a time from HKEY_LOCAL_MACHINE.
host::RegistryKey OpenServicesKey(host::Registry& registry);
// Services root\name, created when missing.
host::RegistryKey CreateServiceSubKey(host::Registry& registry, const char* name);
// Services\EventLog\System\name; EventLog and System must exist already.
host::RegistryKey CreateEventLogSubKey(host::Registry& registry, const char* name);

// Deletes a value of an existing service key; true when it was deleted.
bool DeleteServiceValue(host::Registry& registry, const char* service, const char* value);
// Deletes a subkey of an existing service key (whether that deletion succeeds is not looked
// at); true when the service key could be opened.
bool DeleteServiceSubKey(host::Registry& registry, const char* service, const char* subKey);
// REG_DWORD in the service key (created when missing); true when written.
bool WriteServiceDword(host::Registry& registry, const char* service, const char* valueName,
                       std::uint32_t value);
// The port name `text` as REG_SZ in the service's Parameters key (both created when missing),
// stored as its characters without a terminating NUL: exactly 4 bytes for COM1 to COM9. A
// longer name (COM10 and above) is stored whole, so a reader never finds the name of another
// port there. True when written.
bool WriteServiceParameter(host::Registry& registry, const char* service, const char* valueName,
                           const char* text);
// REG_DWORD, and REG_SZ with its NUL counted, in the event-log source key `source`.
bool WriteEventLogDword(host::Registry& registry, const char* source, const char* valueName,
                        std::uint32_t value);
bool WriteEventLogString(host::Registry& registry, const char* source, const char* valueName,
                         const char* text);
// Deletes services root\name with all its subkeys (no flush); true when the services root
// could be opened.
bool DeleteServiceKey(host::Registry& registry, const char* name);

// Services\VxD (not created).
host::RegistryKey OpenVxdKey(host::Registry& registry);
// Services\VxD\name, created when missing.
host::RegistryKey CreateVxdSubKey(host::Registry& registry, const char* name);

// `text` as REG_SZ under `valueName` in the existing RunOnce key, its byte count the text's
// length without the NUL; no flush. Returns the open's error code when it fails, else the
// close's (0 when closed). Failures are traced ("GetLastError:RegOpenKeyEx()",
// "GetLastError:RegSetValueEx()", "GetLastError:RegCloseKey()"); a failed write is only traced.
std::uint32_t AddRunOnceEntry(host::Registry& registry, host::DebugOutput& debug,
                              const char* valueName, const char* text);

}  // namespace rdprobe
