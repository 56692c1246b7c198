/*
 * Reads values under HKEY_LOCAL_MACHINE through one helper, ReadValue, and turns each into a check
 * on its type, size and exact bytes. On failure, the type and size that were found go into the
 * detail text. ReadValue asks for the size first and then reads into a buffer of that size, and
 * any failure leaves the value absent. CheckDriverService also asks the service control manager
 * for the service's type and notes its start type, group and image. It then checks the matching
 * event-log source under the services key.
 */
#include "tests/e2e/wine/applet/registry_checks.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "tests/e2e/wine/applet/check_log.h"

namespace applet_test {
namespace {

// Raw form of one registry value. It is present only when both queries succeeded, and its data
// holds exactly the bytes the registry reported, with no terminator added.
struct Value {
    bool present = false;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
};

Value ReadValue(const std::string& key, const char* name) {
    Value value;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &opened) !=
        ERROR_SUCCESS) {
        return value;
    }
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and the byte count; the second
    // fills a buffer of that size. A zero-length value is read with a null buffer and counts as
    // present with no data.
    if (RegQueryValueExA(opened, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        // If the value grows between the two queries, the second query fails and the value counts
        // as absent.
        value.present =
            RegQueryValueExA(opened, name, nullptr, &value.type,
                             size == 0 ? nullptr : value.data.data(), &size) == ERROR_SUCCESS;
    }
    // Closed on every path that opened the key.
    RegCloseKey(opened);
    return value;
}

}  // namespace

void CheckPortParameter(const std::string& service, const char* name, const char* port) {
    const Value value = ReadValue(std::string(kServicesKey) + service + "\\Parameters", name);
    // The bytes keep whatever terminator the registry stored. So "COM1" matches only when the
    // stored data is those four characters with no terminating zero.
    const std::string bytes(value.data.begin(), value.data.end());
    Check(service + " Parameters " + name + " is " + port + " in four bytes",
          value.present && value.type == REG_SZ && bytes == port,
          value.present ? "type " + std::to_string(value.type) + ", " +
                              std::to_string(bytes.size()) + " bytes \"" + bytes + "\""
                        : "absent");
}

void CheckDword(const std::string& key, const char* name, std::uint32_t expected) {
    const Value value = ReadValue(key, name);
    DWORD number = 0;
    // Only a four-byte value is copied. Any other size leaves number at 0 for the detail and fails
    // the size test.
    if (value.data.size() == 4) std::memcpy(&number, value.data.data(), 4);
    Check(key + " " + name + " is the DWORD " + std::to_string(expected),
          value.present && value.type == REG_DWORD && value.data.size() == 4 && number == expected,
          value.present
              ? "type " + std::to_string(value.type) + ", " + std::to_string(value.data.size()) +
                    " bytes, " + std::to_string(number)
              : "absent");
}

void CheckDriverService(const char* name) {
    // If either open fails, its handle stays null, queried is false and the detail reads "no such
    // service".
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service =
        manager == nullptr ? nullptr : OpenServiceA(manager, name, SERVICE_QUERY_CONFIG);
    // One call with a fixed 8192-byte buffer; needed is not consulted. A configuration larger than
    // the buffer makes the query fail, and it then reads as "no such service".
    std::vector<std::uint8_t> buffer(8192);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    DWORD needed = 0;
    const bool queried =
        service != nullptr &&
        QueryServiceConfigA(service, config, static_cast<DWORD>(buffer.size()), &needed) != FALSE;
    Check(std::string("the service ") + name + " exists as a kernel driver",
          queried && config->dwServiceType == SERVICE_KERNEL_DRIVER,
          queried ? "type " + std::to_string(config->dwServiceType) : "no such service");
    if (queried) {
        // Start type, group and image are only noted, not checked. Null strings print as empty.
        Note(std::string(name) + ": start type " + std::to_string(config->dwStartType) +
             ", group \"" + (config->lpLoadOrderGroup ? config->lpLoadOrderGroup : "") +
             "\", image \"" + (config->lpBinaryPathName ? config->lpBinaryPathName : "") + "\"");
    }
    if (service != nullptr) CloseServiceHandle(service);
    if (manager != nullptr) CloseServiceHandle(manager);
    // The event-log source lives at EventLog\System\<name> under the services key. It must have
    // TypesSupported as the DWORD 7 and a non-empty EventMessageFile of any type.
    const std::string eventSource = std::string(kServicesKey) + "EventLog\\System\\" + name;
    CheckDword(eventSource, "TypesSupported", 7);
    const Value messageFile = ReadValue(eventSource, "EventMessageFile");
    Check(std::string("the event-log source ") + name + " names its message file",
          messageFile.present && !messageFile.data.empty());
}

void CheckByte(const std::string& key, const char* name, std::uint8_t expected) {
    const Value value = ReadValue(key, name);
    // Must be REG_BINARY of exactly one byte. A DWORD holding the same number fails.
    Check(key + " " + name + " is the byte " + std::to_string(expected),
          value.present && value.type == REG_BINARY && value.data.size() == 1 &&
              value.data[0] == expected,
          value.present ? "type " + std::to_string(value.type) + ", " +
                              std::to_string(value.data.size()) + " bytes"
                        : "absent");
}

void CheckString(const std::string& key, const char* name, const std::string& text) {
    const Value value = ReadValue(key, name);
    Check(key + " " + name + " is \"" + text + "\"",
          value.present && value.type == REG_SZ &&
              std::string(value.data.begin(), value.data.end()) == text + std::string(1, '\0'));
}

}  // namespace applet_test
