// The DEVICENAME of a reader.conf entry, taken apart: the port (as client/port_choice.h reads
// it) and the handler's own options after it (":control=PATH", ":presence=poll"). The grammar is in
// ifd_oxlet3.h.
#pragma once

#include <optional>
#include <string>

#include "client/port_choice.h"

struct DeviceName {
    PortChoice port;
    std::string controlPath;    // simulated reader: the FIFO of reader events; empty: none
    bool eventPresence = true;  // false: presence=poll
};

// Null with *error for a name that is neither a device path nor sim:CARD, an unknown option,
// or a control FIFO asked of a real port.
std::optional<DeviceName> ParseDeviceName(const std::string& text, std::string* error);
