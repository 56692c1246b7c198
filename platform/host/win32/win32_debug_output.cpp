/*
 * Sends each text to the system debug output, copied first to gain a terminating zero.
 */
#include "platform/host/win32/win32_debug_output.h"

#include <windows.h>

#include <string>

namespace platform::win32 {

void Win32DebugOutput::Write(std::string_view text) {
    OutputDebugStringA(std::string(text).c_str());
}

}  // namespace platform::win32
