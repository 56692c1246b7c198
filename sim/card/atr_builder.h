#pragma once
// Builds a card's ATR (logical values, TS 3B or 3F) from its configuration.
#include <cstdint>
#include <vector>

#include "card/card_config.h"

namespace oxl::sim {

// The ATR the card sends: config.atr when given, else built from the fields: TA1, TC1, TD1
// (first protocol), TA2 (specific mode), TC2 (WI), the other protocol's TD, the T=1 bytes
// TA3/TB3/TC3 in the level a T=1 TD introduces, historical bytes and the TCK when T=1 is
// offered.
std::vector<std::uint8_t> BuildAtr(const CardConfig& config);

}  // namespace oxl::sim
