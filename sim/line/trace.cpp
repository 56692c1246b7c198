/*
 * Turns trace entries into the text form trace.h describes: a character entry becomes a direction
 * mark, two hex digits and any fault suffix, a line entry its name with + or -, and FormatTrace
 * joins entries with single spaces.
 */
#include "line/trace.h"

#include <cstdio>

namespace oxl::sim {
namespace {

const char* LineName(TraceKind kind) {
    switch (kind) {
        case TraceKind::Rts: return "RTS";
        case TraceKind::Dtr: return "DTR";
        case TraceKind::Cts: return "CTS";
        case TraceKind::Dsr: return "DSR";
        case TraceKind::Break: return "BRK";
        case TraceKind::ToDevice:
        case TraceKind::ToPort: break;
    }
    // Reached only for the two character kinds, which FormatEntry formats without calling this.
    return "?";
}

const char* FaultSuffix(FaultKind fault) {
    switch (fault) {
        case FaultKind::None: return "";
        case FaultKind::Lost: return "(lost)";
        case FaultKind::Corrupted: return "(corrupted)";
        case FaultKind::Late: return "(late)";
    }
    return "";
}

}  // namespace

std::string FormatEntry(const TraceEntry& entry) {
    if (entry.kind == TraceKind::ToDevice || entry.kind == TraceKind::ToPort) {
        // The longest output, as in ">4F(corrupted)", is 14 characters plus the terminator.
        char text[24];
        std::snprintf(text, sizeof text, "%c%02X%s", entry.kind == TraceKind::ToDevice ? '>' : '<',
                      entry.value, FaultSuffix(entry.fault));
        return text;
    }
    // Any nonzero value counts as asserted.
    return std::string(LineName(entry.kind)) + (entry.value != 0 ? "+" : "-");
}

std::string FormatTrace(std::span<const TraceEntry> entries) {
    std::string text;
    for (const TraceEntry& entry : entries) {
        if (!text.empty()) text += ' ';
        text += FormatEntry(entry);
    }
    return text;
}

}  // namespace oxl::sim
