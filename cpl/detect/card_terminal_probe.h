// Finding a card terminal (a PC-card reader) through the card-terminal library "ctscrw95",
// bound by name at run time, and reading its identification text from two objects of the
// terminal itself.
#pragma once

#include <cstdint>
#include <string>

#include "cpl/host/debug_output.h"
#include "cpl/host/libraries.h"

namespace rdprobe {

inline constexpr std::size_t kIdentificationBuffer = 256;
inline constexpr std::size_t kFirstFieldLength = 32;   // characters kept of the first field
inline constexpr std::size_t kTlvValueCapacity = 100;  // longer values are refused
inline constexpr std::uint16_t kIdentityTag = 1;       // searched in the first object
inline constexpr std::uint16_t kVersionTag = 15;       // searched in the second object

// Probes terminal 0. `found` becomes 1 once the terminal opened, else 0; `identification`
// receives the first object's tag-1 value (its first 32 characters), followed, when the second
// object's tag-15 value was read, by " F" and that value; it is empty when nothing was read.
// Values are texts: a zero byte ends one. Nothing is shown: each failure writes its diagnostic
// line to `debug`. The library is used if already loaded, else loaded for the probe and
// released after it; a library the probe did not load is never released by it.
void ProbeCardTerminal(host::Libraries& libraries, host::DebugOutput& debug, std::uint16_t& found,
                       std::string& identification);

}  // namespace rdprobe
