#pragma once
// The card types the tools name, and their models.
//
//   t0       direct convention, T=0, TA1 13 (Di 4)
//   t1       direct convention, T=1 with IFSC 254, LRC, TA1 13 (the default type)
//   dual     T=1 preferred and T=0, TA1 13
//   inverse  inverse convention, T=0
//   none     no card in the reader (Present() is false; nothing answers)
//   mute     a card that is there but never answers, not even with an ATR
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "card/card.h"
#include "card/card_config.h"

namespace oxl::sim {

inline constexpr std::array<std::string_view, 6> kCardTypes = {"t0",      "t1",   "dual",
                                                               "inverse", "none", "mute"};
inline constexpr std::string_view kDefaultCardType = "t1";

// The configuration of a named type; empty for an unknown name.
std::optional<CardConfig> CardConfigFor(std::string_view type);

// A card of a named type; null for an unknown name.
std::unique_ptr<Card> MakeCard(std::string_view type);

}  // namespace oxl::sim
