/*
 * TickCount is the system millisecond tick, which wraps; Sleep blocks the calling thread.
 */
#include "platform/host/win32/win32_clock.h"

#include <windows.h>

namespace platform::win32 {

std::uint32_t Win32Clock::TickCount() {
    return GetTickCount();
}

void Win32Clock::Sleep(std::uint32_t ms) {
    ::Sleep(ms);
}

}  // namespace platform::win32
