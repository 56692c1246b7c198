// The debugger's output channel: lines a developer may watch, never shown to the user.
#pragma once

#include <string_view>

namespace rdprobe::host {

class DebugOutput {
  public:
    virtual ~DebugOutput() = default;

    // Writes `text` as given (callers include their own line ends).
    virtual void Write(std::string_view text) = 0;
};

}  // namespace rdprobe::host
