// Debug lines through OutputDebugStringA, for a debugger or a debug-output viewer. Safe to use
// from a library's entry while the loader runs it.
#pragma once

#include "cpl/host/debug_output.h"

namespace platform::win32 {

class Win32DebugOutput : public rdprobe::host::DebugOutput {
  public:
    void Write(std::string_view text) override;
};

}  // namespace platform::win32
