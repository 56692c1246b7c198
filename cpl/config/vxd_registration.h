// Windows 95: the reader driver's VxD and the smart-card library's VxD registered for static
// loading, and each detected port recorded under the driver's service key as a new
// "Device<n>" subkey with its one-byte "Port".
#pragma once

#include "cpl/detect/detection_result.h"
#include "cpl/host/registry.h"

namespace rdprobe {

// Records port index `portIndex` (COM number minus 1; -1, the card terminal, is stored as 255)
// in the first unused Device<n> subkey of services root\driverName, then registers
// "smclib.vxd" and "<driverName>.vxd". Stops at the first key that cannot be made; an index
// outside -1 ... 254 is not stored, since its byte would name another port.
void RegisterVxdReader(host::Registry& registry, const char* driverName, int portIndex);

// Registers every record of `result` that has items and a driver name with a '.'. Always 1.
int RegisterDetectedVxds(host::Registry& registry, const DetectionResult& result);

}  // namespace rdprobe
