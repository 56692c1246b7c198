/*
 * Wraps the service control manager's ANSI functions. Host service handles are the system's
 * SC_HANDLE values, cast to and from by ToHandle and Opened. Calls that open a handle return null
 * on failure, and calls that act return false. In both cases the caller's error receives
 * GetLastError, while success leaves it unchanged.
 */
#include "platform/host/win32/win32_services.h"

#include <windows.h>
// The header's method names, not the system's character-set macros.
#undef CreateService
#undef OpenService
#undef StartService

#include <string>

namespace platform::win32 {
namespace host = rdprobe::host;

namespace {

SC_HANDLE ToHandle(host::ServiceHandle handle) {
    return reinterpret_cast<SC_HANDLE>(handle);
}

host::ServiceHandle Opened(SC_HANDLE handle, std::uint32_t& error) {
    // GetLastError is read at once, before any later call could replace the thread's last error.
    if (handle == nullptr) error = GetLastError();
    return reinterpret_cast<host::ServiceHandle>(handle);
}

bool Succeeded(BOOL result, std::uint32_t& error) {
    if (result == FALSE) error = GetLastError();
    return result != FALSE;
}

// The names one after another, each ended by a zero, the list ended by another.
std::string DoubleNullList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += name;
        list += '\0';
    }
    list += '\0';
    return list;
}

const char* OrNull(const std::string& text) {
    // An empty field is passed as null, so the system applies its default for that parameter
    // instead of receiving an empty string.
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

host::ServiceHandle Win32Services::OpenManager(std::uint32_t access, std::uint32_t& error) {
    return Opened(OpenSCManagerA(nullptr, nullptr, access), error);
}

host::ServiceHandle Win32Services::CreateService(host::ServiceHandle manager,
                                                 const host::ServiceConfig& config,
                                                 std::uint32_t& error) {
    // The c_str of dependencies points past embedded zeros, so the string must live until
    // CreateServiceA returns. With names a and b, the list is a, zero, b, zero, zero. An empty
    // vector passes null instead of a lone zero.
    const std::string dependencies = DoubleNullList(config.dependencies);
    DWORD tag = 0;
    // The tag the system assigns is written to a local variable and not returned.
    return Opened(CreateServiceA(ToHandle(manager), config.name.c_str(), OrNull(config.displayName),
                                 config.access, config.serviceType, config.startType,
                                 config.errorControl, config.binaryPath.c_str(),
                                 OrNull(config.loadOrderGroup), config.wantsTag ? &tag : nullptr,
                                 config.dependencies.empty() ? nullptr : dependencies.c_str(),
                                 OrNull(config.account), OrNull(config.password)),
                  error);
}

host::ServiceHandle Win32Services::OpenService(host::ServiceHandle manager, std::string_view name,
                                               std::uint32_t access, std::uint32_t& error) {
    return Opened(OpenServiceA(ToHandle(manager), std::string(name).c_str(), access), error);
}

bool Win32Services::StartService(host::ServiceHandle service, std::uint32_t& error) {
    // The service is started with no arguments.
    return Succeeded(StartServiceA(ToHandle(service), 0, nullptr), error);
}

bool Win32Services::ControlService(host::ServiceHandle service, std::uint32_t control,
                                   host::ServiceState& state, std::uint32_t& error) {
    SERVICE_STATUS status{};
    // The state is read only on success, and its number is cast into ServiceState as is.
    if (!Succeeded(::ControlService(ToHandle(service), control, &status), error)) return false;
    state = static_cast<host::ServiceState>(status.dwCurrentState);
    return true;
}

bool Win32Services::DeleteService(host::ServiceHandle service, std::uint32_t& error) {
    return Succeeded(::DeleteService(ToHandle(service)), error);
}

bool Win32Services::QueryServiceStatus(host::ServiceHandle service, host::ServiceState& state,
                                       std::uint32_t& error) {
    SERVICE_STATUS status{};
    if (!Succeeded(::QueryServiceStatus(ToHandle(service), &status), error)) return false;
    state = static_cast<host::ServiceState>(status.dwCurrentState);
    return true;
}

bool Win32Services::CloseServiceHandle(host::ServiceHandle handle) {
    // This closes a manager handle or a service handle alike; no error code is reported.
    return ::CloseServiceHandle(ToHandle(handle)) != FALSE;
}

}  // namespace platform::win32
