// A detection device of a scenario (framed reader, power-on reader, silent device) behind a
// pseudo-terminal.
//
// The framed reader hears the host only at its own speed with 8 data bits and no parity, as
// on a real line: at any other setting the host's frames are noise to it and it stays silent.
// The power-on reader answers when the host's DTR and RTS rise; a pseudo-terminal has no such
// lines, so it takes the purge of the host's receive queue for their drop and rise (the
// detection's power-on test purges between dropping and raising them) and answers after it.
// It cannot tell a host that only purges from one that moves its lines, nor see lines that
// move without a purge.
#pragma once

#include <memory>

#include "sim/detect/byte_stream_device.h"
#include "tools/simserve/served_device.h"

namespace simserve {

class DetectionDeviceServed : public ServedDevice {
  public:
    // `device` may be null: a port with nothing attached, which swallows what it hears.
    explicit DetectionDeviceServed(std::unique_ptr<sim::detect::ByteStreamDevice> device);

    void SetHostLine(const sim::detect::LineParams& line, std::uint32_t nowMs) override;
    void HostPurgedInput(std::uint32_t nowMs) override;
    void Receive(std::span<const std::uint8_t> bytes, std::uint32_t nowMs) override;
    void Transmit(std::vector<std::uint8_t>& out, std::uint32_t nowMs) override;

  private:
    std::unique_ptr<sim::detect::ByteStreamDevice> device_;
};

}  // namespace simserve
