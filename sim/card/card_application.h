#pragma once
// What a card model asks of the application behind its transports: one command APDU in, one
// response APDU out, and word of resets and power-off. The built-in Application implements it;
// other applications (a remote one, for instance) can take its place in a Card.
//
// Threads: called only by the card that owns it, on the thread that drives that card.
#include <cstdint>

#include "card/apdu.h"

namespace oxl::sim {

enum class ResetKind : std::uint8_t { Cold, Warm };

class CardApplication {
  public:
    virtual ~CardApplication() = default;

    // Executes a command. A T=0 command that carried data (TakesData) arrives with
    // `le_omitted` set and `ne` at the most the transport can hand out behind 61xx.
    virtual ResponseApdu Process(const CommandApdu& command) = 0;

    // Whether the command sends data to the card: under T=0, P3 is then Lc, else Le.
    virtual bool TakesData(std::uint8_t cla, std::uint8_t ins) const = 0;

    // The card was reset (Cold: powered up or cycled; Warm: with power kept).
    virtual void OnReset(ResetKind kind) = 0;
    // The card lost power.
    virtual void OnPowerOff() = 0;
};

}  // namespace oxl::sim
