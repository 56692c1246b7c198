// The model of a detection device of a scenario (scenario.h): a framed reader, a power-on
// reader or a silent device, as the device end of a byte stream. The caller owns the model.
#pragma once

#include <memory>

#include "sim/detect/byte_stream_device.h"
#include "sim/scenario/scenario.h"

namespace sim::scenario {

// Null for a port with nothing attached and for devices that are not detection devices
// (the Oxlet3 reader lives on a serial line model, not on a byte stream).
std::unique_ptr<sim::detect::ByteStreamDevice> MakeDetectionDevice(const PortDevice& device);

}  // namespace sim::scenario
