// The host's millisecond tick counter and a way to let time pass without spinning.
#pragma once

#include <cstdint>

namespace rdprobe::host {

class Clock {
  public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary origin; wraps at 2^32, so callers compare with an
    // unsigned difference.
    virtual std::uint32_t TickCount() = 0;

    // Lets at least `ms` milliseconds pass on this clock, giving up the processor meanwhile.
    virtual void Sleep(std::uint32_t ms) = 0;
};

}  // namespace rdprobe::host
