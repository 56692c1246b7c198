// `oxlet3 info`: what the reader reports of itself through the standard requests.
#pragma once

#include <string>

#include "client/port_choice.h"

// Prints the reader's identity and capabilities (JSON object with json); returns the exit code.
int RunInfo(const std::string& driverPath, const PortChoice& port, bool json);
