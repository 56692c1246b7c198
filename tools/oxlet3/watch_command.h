// `oxlet3 watch`: card insertions and removals and the loss of the reader, as a client that
// waits with the presence and absence requests sees them.
#pragma once

#include <string>

#include "client/port_choice.h"

// Prints one line per event until interrupted (SIGINT, SIGTERM) or the reader is lost; both
// end with 0. On a simulated port, `script` plays card and reader events at given times.
int RunWatch(const std::string& driverPath, const PortChoice& port, const std::string& script,
             bool json);
