// The hosted event log: every entry a driver writes, with the text of its code taken from the
// message table of the driver that owns the logging object.
#pragma once

#include <string>
#include <vector>

#include "nt/ntdef.h"

namespace nt::hosted {

struct EventLogEntry {
    NTSTATUS code;
    const void* object;           // the device or driver object given when logging
    std::string source;           // service name of the driver
    std::vector<ULONG> dumpData;
    std::vector<std::u16string> insertionStrings;
    std::string text;             // from the driver's message table; empty if it has none
};

std::vector<EventLogEntry> EventLog();
void ClearEventLog();

}  // namespace nt::hosted
