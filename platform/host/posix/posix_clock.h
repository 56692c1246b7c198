// The tick counter from the monotonic clock, in milliseconds (wrapping at 2^32).
#pragma once

#include "cpl/host/clock.h"

namespace platform::posix {

class PosixClock : public rdprobe::host::Clock {
  public:
    std::uint32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;
};

}  // namespace platform::posix
