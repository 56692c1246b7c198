// A tick counter that moves only when told to: sleeping advances it at once, so tests run
// second-long time-outs in no real time and see exact tick values.
#pragma once

#include <cstdint>

#include "cpl/host/clock.h"

namespace platform::memory {

class ManualClock : public rdprobe::host::Clock {
  public:
    explicit ManualClock(std::uint32_t start = 0) : now_(start) {}

    std::uint32_t TickCount() override { return now_; }
    void Sleep(std::uint32_t ms) override { now_ += ms; }

    void Advance(std::uint32_t ms) { now_ += ms; }

  private:
    std::uint32_t now_;
};

}  // namespace platform::memory
