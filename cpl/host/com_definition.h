// The platform's device-definition strings for serial ports, as the mode command writes them:
// "[COMn[:]]baud,parity,data,stop[,x|p]", for example "COM1:9600,n,8,1".
#pragma once

#include <string_view>

#include "cpl/host/com_ports.h"

namespace rdprobe::host {

// Updates `settings` from `definition`. As on the platform, a definition without a flow-control
// letter turns flow control off and leaves DTR and RTS as plain enabled lines; "x" selects
// XON/XOFF, "p" hardware handshake. Fields the definition does not cover keep their value.
// Returns false, leaving `settings` unchanged, when the definition is malformed.
bool BuildCommDcb(std::string_view definition, LineSettings& settings);

// The number of a port name like "COM3" (any case; no colon, no leading path), or 0 for any
// other name.
int ComPortNumber(std::string_view name);

}  // namespace rdprobe::host
