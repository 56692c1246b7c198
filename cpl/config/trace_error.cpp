/*
 * Writes one debug line per failure; a null text gives an empty message, and an error code appears
 * in decimal.
 */
#include "cpl/config/trace_error.h"

#include <string>

namespace rdprobe {

void TraceError(host::DebugOutput& debug, const char* text) {
    debug.Write(std::string("TraceError: ") + (text != nullptr ? text : "") + "\n");
}

void TraceError(host::DebugOutput& debug, std::uint32_t errorCode) {
    debug.Write("TraceError: " + std::to_string(errorCode) + "\n");
}

}  // namespace rdprobe
