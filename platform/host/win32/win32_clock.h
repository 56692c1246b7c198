// The system's millisecond tick (GetTickCount) and Sleep.
#pragma once

#include "cpl/host/clock.h"

namespace platform::win32 {

class Win32Clock : public rdprobe::host::Clock {
  public:
    std::uint32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;
};

}  // namespace platform::win32
