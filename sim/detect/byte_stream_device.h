// The device end of a virtual serial line: what a reader model sees of the host's port (line
// settings, DTR and RTS, bytes written) and how it answers (bytes that become readable at a
// given time). Times are the host's millisecond ticks, passed in by the port so that the model
// and the host share one clock; comparisons are wrap-safe.
#pragma once

#include <cstdint>

namespace sim::detect {

enum class StopBits : std::uint8_t { One, OneAndHalf, Two };

struct LineParams {
    std::uint32_t baudRate = 9600;
    std::uint8_t dataBits = 8;
    char parity = 'n';  // 'n', 'o', 'e', 'm' or 's'
    StopBits stopBits = StopBits::One;

    bool operator==(const LineParams&) const = default;
};

class ByteStreamDevice {
  public:
    virtual ~ByteStreamDevice() = default;

    // The host changed the line's settings.
    virtual void SetLine(const LineParams& line) = 0;
    // The host's DTR and RTS outputs, given on every change.
    virtual void SetModemLines(bool dtr, bool rts, std::uint32_t nowMs) = 0;
    // A byte the host wrote.
    virtual void Receive(std::uint8_t byte, std::uint32_t nowMs) = 0;
    // Hands over the next byte for the host if it is due by `nowMs`.
    virtual bool Transmit(std::uint8_t& byte, std::uint32_t nowMs) = 0;
};

// True when `time` has been reached at `now` on a wrapping millisecond counter.
inline bool TimeReached(std::uint32_t time, std::uint32_t now) {
    return static_cast<std::int32_t>(now - time) >= 0;
}

}  // namespace sim::detect
