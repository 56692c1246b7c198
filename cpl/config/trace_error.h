// The configuration writer's diagnostic hook. Failures of platform calls that the writer
// carries on after are passed here; they are never shown to the user, only written as a
// debug line ("TraceError: ...") for a developer watching the debug output.
#pragma once

#include <cstdint>

#include "cpl/host/debug_output.h"

namespace rdprobe {

void TraceError(host::DebugOutput& debug, const char* text);
void TraceError(host::DebugOutput& debug, std::uint32_t errorCode);

}  // namespace rdprobe
