#pragma once
// What happened on the wire, in order: characters as sent (recorded when they arrive, with
// the fault they met) and changes of the modem lines and the break condition.
//
// Text form, entries separated by spaces: ">4F" a character from the port to the device, "<3B"
// one from the device to the port, "(lost)", "(corrupted)" or "(late)" appended to one that
// met a fault; "RTS+", "RTS-", "DTR+", "DTR-", "CTS+", "CTS-", "DSR+", "DSR-", "BRK+", "BRK-".
#include <cstdint>
#include <span>
#include <string>

#include "line/clock.h"
#include "line/faults.h"

namespace oxl::sim {

enum class TraceKind : std::uint8_t { ToDevice, ToPort, Rts, Dtr, Cts, Dsr, Break };

struct TraceEntry {
    Time at{};
    TraceKind kind = TraceKind::ToDevice;
    std::uint8_t value = 0;  // the character, or 1/0 for a line asserted/released
    FaultKind fault = FaultKind::None;
};

std::string FormatEntry(const TraceEntry& entry);
std::string FormatTrace(std::span<const TraceEntry> entries);

}  // namespace oxl::sim
