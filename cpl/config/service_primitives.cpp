/*
 * Runs one service-manager call on a named service. WithService opens the service with full access
 * through the given manager and hands the handle to the lambda each operation passes in. It then
 * closes the handle, whether or not the call succeeded.
 */
#include "cpl/config/service_primitives.h"

#include "cpl/host/error_codes.h"

namespace rdprobe {
namespace {

template <typename Call>
bool WithService(host::ServiceManager& services, host::ServiceHandle manager, const char* name,
                 std::uint32_t& error, Call call) {
    // A null name fails with the invalid-parameter code before the manager is used.
    if (name == nullptr) {
        error = host::kErrorInvalidParameter;
        return false;
    }
    const host::ServiceHandle service =
        services.OpenService(manager, name, host::kServiceAllAccess, error);
    if (service == 0) return false;
    const bool done = call(service);
    // The close's result is not looked at, so `error` keeps the open's or the call's code.
    services.CloseServiceHandle(service);
    return done;
}

}  // namespace

bool StopDriverService(host::ServiceManager& services, host::ServiceHandle manager,
                       const char* name, std::uint32_t& error) {
    return WithService(services, manager, name, error, [&](host::ServiceHandle service) {
        // The status the stop control returns is discarded.
        host::ServiceState state{};
        return services.ControlService(service, host::kServiceControlStop, state, error);
    });
}

bool DeleteDriverService(host::ServiceManager& services, host::ServiceHandle manager,
                         const char* name, std::uint32_t& error) {
    return WithService(services, manager, name, error, [&](host::ServiceHandle service) {
        return services.DeleteService(service, error);
    });
}

bool StartDriverService(host::ServiceManager& services, host::ServiceHandle manager,
                        const char* name, std::uint32_t& error) {
    return WithService(services, manager, name, error, [&](host::ServiceHandle service) {
        return services.StartService(service, error);
    });
}

}  // namespace rdprobe
