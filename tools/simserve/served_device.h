// What the server runs behind one pseudo-terminal: a device model that hears what the host
// does on the slave end and answers through the master end.
//
// A pseudo-terminal carries bytes and line settings but no modem lines (DTR, RTS, CTS, DSR)
// and no break. What it does report is a purge of the host's receive queue; a host's sequence
// that drops and raises its control lines purges that queue on the way (the detection's
// power-on test and the reader driver's resets both do), so a device that needs its lines
// moved takes that purge as the moment they were. Each device says what it makes of it.
//
// Threads: every member is called from the server's thread; a device may run a thread of its
// own behind them. Times are milliseconds of the monotonic clock (wrapping at 2^32).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/detect/byte_stream_device.h"

namespace simserve {

class ServedDevice {
  public:
    virtual ~ServedDevice() = default;

    // The host's line settings, on every change (and once before anything else).
    virtual void SetHostLine(const sim::detect::LineParams& line, std::uint32_t nowMs) = 0;
    // The host threw away what it had not read yet.
    virtual void HostPurgedInput(std::uint32_t nowMs) = 0;
    // Bytes the host wrote.
    virtual void Receive(std::span<const std::uint8_t> bytes, std::uint32_t nowMs) = 0;
    // Appends the bytes due for the host by `nowMs`.
    virtual void Transmit(std::vector<std::uint8_t>& out, std::uint32_t nowMs) = 0;
};

}  // namespace simserve
