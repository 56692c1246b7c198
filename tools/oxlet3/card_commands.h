// The commands that drive a card through the whole stack: reset, power-down and APDUs.
#pragma once

#include <string>
#include <vector>

#include "client/port_choice.h"

// Cold reset, and with `warm` a warm reset after it; prints the last ATR and the parsed card
// (JSON: the object `oxlet3 atr --json` prints).
int RunReset(const std::string& driverPath, const PortChoice& port, bool warm, bool json);
// Powers the card down.
int RunPowerDown(const std::string& driverPath, const PortChoice& port, bool json);
// Cold reset, protocol selection ("t0", "t1" or "any"), then each APDU in turn; prints each
// response and status word.
int RunApdu(const std::string& driverPath, const PortChoice& port, const std::string& protocol,
            const std::vector<std::string>& apdus, bool json);
