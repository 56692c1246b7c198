/*
 * Turns one parsed port entry of a scenario into the model that plays the device end of a byte
 * stream, chosen by the entry's kind. Only framed, silent and power-on entries give a model, and
 * the caller owns the model that is returned.
 */
#include "sim/scenario/detection_device.h"

#include "sim/detect/framed_reader.h"
#include "sim/detect/power_on_reader.h"

namespace sim::scenario {

std::unique_ptr<sim::detect::ByteStreamDevice> MakeDetectionDevice(const PortDevice& device) {
    switch (device.kind) {
        case PortDeviceKind::Framed:
        case PortDeviceKind::Silent: {
            sim::detect::FramedReaderOptions options;
            // A silent entry uses the framed reader with the silent flag set, and keeps the
            // options' default speed and device codes.
            options.silent = device.kind == PortDeviceKind::Silent;
            if (device.kind == PortDeviceKind::Framed) {
                options.baudRate = device.speed;
                options.reader.deviceCode = static_cast<std::uint8_t>(device.code);
                for (const auto& [node, code] : device.peripherals) {
                    options.peripherals[node].deviceCode = static_cast<std::uint8_t>(code);
                }
            }
            return std::make_unique<sim::detect::FramedReader>(options);
        }
        case PortDeviceKind::PowerOn:
            return std::make_unique<sim::detect::PowerOnReader>();
        case PortDeviceKind::None:
        case PortDeviceKind::Oxlet3:
            break;
    }
    return nullptr;
}

}  // namespace sim::scenario
