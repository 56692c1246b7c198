#pragma once
// The card types the tools name, and their models.
//
//   t0       direct convention, T=0, TA1 13 (Di 4)
//   t1       direct convention, T=1 with IFSC 254, LRC, TA1 13 (the default type)
//   dual     T=1 preferred and T=0, TA1 13
//   inverse  inverse convention, T=0
//   none     no card in the reader (Present() is false; nothing answers)
//   mute     a card that is there but never answers, not even with an ATR
//   vicc     our T=1 card (as t1, with a longer block waiting time) whose APDUs are answered by
//            vsmartcard's virtual card `vicc` over the vpcd protocol (vpcd/remote_application.h):
//            the card starts its own vicc through scripts/run-vicc ($OXL_RUN_VICC names another
//            launcher) on a free loopback port and waits up to 10 s for it to connect.
//   vicc-t0  the same behind T=0 (as t0, with a longer work waiting time). Whether P3 is Lc
//            or Le follows the interindustry instructions (vpcd/iso_instructions.h).
//   vicc:PORT, vicc-t0:PORT
//            the same, but the card starts nothing: it listens on 127.0.0.1:PORT and waits up
//            to 10 s for a vpcd client started elsewhere (scripts/run-vicc PORT, or the stub
//            card tools/stub_vicc -P PORT).
// Waiting times leave room for the round trip to the peer, which may take up to 2 s.
//
// Naming a vicc type in CardConfigFor starts nothing; MakeCard listens, starts and waits, on
// the calling thread. A remote card that finds no peer answers every command with 6F00 and
// says why on standard error.
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "card/card.h"
#include "card/card_config.h"

namespace oxl::sim {

// The names as help texts list them.
inline constexpr std::array<std::string_view, 8> kCardTypes = {
    "t0", "t1", "dual", "inverse", "none", "mute", "vicc[:PORT]", "vicc-t0[:PORT]"};
inline constexpr std::string_view kDefaultCardType = "t1";

// The configuration of a named type; empty for an unknown name.
std::optional<CardConfig> CardConfigFor(std::string_view type);

// A card of a named type; null for an unknown name.
std::unique_ptr<Card> MakeCard(std::string_view type);

}  // namespace oxl::sim
