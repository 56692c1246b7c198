// The platform's profile reads with a fixed-size buffer and its integer form, over Profiles.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cpl/host/profiles.h"

namespace rdprobe::host {

// The value, or `fallback` when absent, cut to `bufferSize` - 1 characters as a buffer of
// that size would hold it (nothing for a size of 0).
std::string ReadProfileString(Profiles& profiles, std::string_view path, std::string_view section,
                              std::string_view key, std::string_view fallback,
                              std::size_t bufferSize);

// `text` as a signed decimal number: leading blanks, an optional sign, digits; reading stops
// at the first other character, no digits read as 0, and the digits accumulate as a 32-bit
// unsigned number that wraps, as the platform's conversion does.
int DecimalValue(std::string_view text);

// The value as a signed decimal number (leading blanks, an optional sign, digits; reading stops
// at the first other character, and no digits read as 0), or `fallback` when the key is absent
// or empty.
int ReadProfileInt(Profiles& profiles, std::string_view path, std::string_view section,
                   std::string_view key, int fallback);

}  // namespace rdprobe::host
