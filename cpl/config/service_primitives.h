// One call each to a service of the given name: the service is opened (kServiceAllAccess) with
// the manager handle passed in, the call is made, and the service is closed again. Each
// returns false when the service cannot be opened or the call fails; `error` then holds the
// system error code.
#pragma once

#include <cstdint>

#include "cpl/host/services.h"

namespace rdprobe {

// Sends the stop control; does not wait for the stop. True when the control was accepted.
bool StopDriverService(host::ServiceManager& services, host::ServiceHandle manager,
                       const char* name, std::uint32_t& error);
// Marks the service for deletion.
bool DeleteDriverService(host::ServiceManager& services, host::ServiceHandle manager,
                         const char* name, std::uint32_t& error);
// Starts the service with no arguments.
bool StartDriverService(host::ServiceManager& services, host::ServiceHandle manager,
                        const char* name, std::uint32_t& error);

}  // namespace rdprobe
