#pragma once
// The JSON form of a parsed ATR, as `oxlet3 atr HEX --json` prints it.
//
// One object on one line, keys in this order:
//   atr (hex of the bytes as given), valid (bool), reason (only when not valid),
//   convention ("direct"/"inverse"), interface (one object per level i = 1.. with TA, TB, TC,
//   TD each a two-digit hex string or null), historical (hex), tck (hex or null), tck_ok (bool,
//   null when there is no TCK), protocols (["T=0", ...]), Fi, Di, fmax_khz (null for a reserved
//   code), N, WI, IFSC, CWI, BWI, EDC ("LRC"/"CRC"), specific_mode (bool).
// When the bytes could not all be read (wrong TS, too long, incomplete) only atr, valid and
// reason are given; an ATR that was read completely but is refused (TCK mismatch, reserved
// value) has every key, so the faulty value can be seen. Hex is lower case without blanks.
// Pure function, any thread.
#include <cstdint>
#include <span>
#include <string>

namespace oxl::smclib {

std::string AtrToJson(std::span<const std::uint8_t> bytes);

}  // namespace oxl::smclib
