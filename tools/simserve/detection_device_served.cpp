/*
 * Adapts a detection device model to the server's interface. Each call forwards to the owned
 * device, and does nothing when there is none. Host bytes go in one at a time. Outgoing bytes are
 * pulled until the device stops giving them. A purge becomes a drop and then a rise of both modem
 * lines.
 */
#include "tools/simserve/detection_device_served.h"

#include <utility>

namespace simserve {

DetectionDeviceServed::DetectionDeviceServed(std::unique_ptr<sim::detect::ByteStreamDevice> device)
    : device_(std::move(device)) {}

void DetectionDeviceServed::SetHostLine(const sim::detect::LineParams& line, std::uint32_t) {
    if (device_) device_->SetLine(line);
}

void DetectionDeviceServed::HostPurgedInput(std::uint32_t nowMs) {
    if (!device_) return;
    // Both moves carry the same time stamp, so the device sees the lines fall and come back up at
    // the moment of the purge.
    device_->SetModemLines(false, false, nowMs);
    device_->SetModemLines(true, true, nowMs);
}

void DetectionDeviceServed::Receive(std::span<const std::uint8_t> bytes, std::uint32_t nowMs) {
    if (!device_) return;
    for (std::uint8_t b : bytes) device_->Receive(b, nowMs);
}

void DetectionDeviceServed::Transmit(std::vector<std::uint8_t>& out, std::uint32_t nowMs) {
    if (!device_) return;
    // The loop stops at the first call that returns false, so every byte the device hands over for
    // nowMs is appended.
    std::uint8_t byte = 0;
    while (device_->Transmit(byte, nowMs)) out.push_back(byte);
}

}  // namespace simserve
