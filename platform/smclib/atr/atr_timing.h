#pragma once
// Character timing and speed negotiation values derived from an ATR, ISO/IEC 7816-3.
//
// Contract
// - Pure functions, any thread, no state.
// - Times are whole microseconds rounded up, so a wait computed here is never too short; a
//   value too large for 32 bits saturates at UINT32_MAX.
// - fi and di are the table values (372, 1, ...), not the 4-bit codes; clock_khz is the clock
//   the reader gives the card. Any of them 0 (a reserved code, a reader without clock) makes
//   the time 0, never a division by zero.
#include <cstdint>
#include <span>

#include "atr/atr.h"

namespace oxl::smclib {

// One elementary time unit: Fi / (Di x f).
double EtuMicroseconds(std::uint32_t fi, std::uint32_t di, std::uint32_t clock_khz);

// Extra guard time of TC1 = N etu, added to the minimum character distance; N = 255 means
// the minimum distance itself (12 etu for T=0, 11 etu for T=1), so no extra time.
std::uint32_t ExtraGuardTimeUs(std::uint8_t n, std::uint32_t fi, std::uint32_t di,
                               std::uint32_t clock_khz);

// T=0 work waiting time WT = 960 x WI x Fi / f.
std::uint32_t WorkWaitingTimeUs(std::uint8_t wi, std::uint32_t fi, std::uint32_t clock_khz);

// T=1 character waiting time CWT = (11 + 2^CWI) etu.
std::uint32_t CharacterWaitingTimeUs(std::uint8_t cwi, std::uint32_t fi, std::uint32_t di,
                                     std::uint32_t clock_khz);

// T=1 block waiting time BWT = 11 etu + 2^BWI x 960 x 372 / f.
std::uint32_t BlockWaitingTimeUs(std::uint8_t bwi, std::uint32_t fi, std::uint32_t di,
                                 std::uint32_t clock_khz);

// Bits per second at clock f: f x Di / Fi, rounded to the nearest integer.
std::uint32_t BitRate(std::uint32_t fi, std::uint32_t di, std::uint32_t clock_khz);

// What the reader asks for in a PTS. Member names are those of the library's PtsData.
enum class PtsType : std::uint8_t {
    Default = 0,  // Fl = 1, Dl = 1: the rate every card supports after reset
    Optimal = 1,  // the Fi/Di of TA1, when the reader can run them
};

struct PtsData {
    PtsType Type = PtsType::Default;
    std::uint8_t Fl = 1;         // FI code sent in PTS1
    std::uint8_t Dl = 1;         // DI code sent in PTS1
    std::uint32_t DataRate = 0;  // the reader's line speed for Fl/Dl, bits per second
    std::uint8_t StopBits = 2;   // 1 or 2
};

// What the reader can do: its card clock and the line speeds its UART can run.
struct ReaderClock {
    std::uint32_t clock_khz = 0;
    std::span<const std::uint32_t> data_rates;
};

// The reader's line speed for Fi/Di at its clock: the supported rate within 1 % of the
// card's bit rate, or 0 when none is that close (the card would drift out of the character
// frame).
std::uint32_t ReaderDataRate(std::uint32_t fi, std::uint32_t di, const ReaderClock& reader);

// Stop bits for the protocol: one when N = 255 under T=1 (11 etu characters), else two.
std::uint8_t StopBitsFor(const Atr& atr, unsigned protocol);

// The PTS parameters to use for `protocol`. Optimal becomes Default when TA1 is absent,
// reserved or equal to the default rate, the reader's clock is above the card's fmax, or the reader
// has no line speed for TA1's rate; the returned Type says which was chosen, so a refusal of an
// Optimal request can fall back to Default. DataRate is 0 when the reader cannot run even the
// default rate. A card in the specific mode takes no PTS; this is for the negotiable mode.
PtsData ChoosePts(const Atr& atr, PtsType wanted, unsigned protocol, const ReaderClock& reader);

}  // namespace oxl::smclib
