#pragma once
// Hexadecimal text for byte strings, as the tools and tests write ATRs and APDUs.
// Pure functions, any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxl::smclib {

// Two lower-case digits per byte, no separators.
std::string ToHex(std::span<const std::uint8_t> bytes);

// Reads pairs of hexadecimal digits of either case; blanks and colons may stand between pairs.
// Empty on any other character or an odd digit.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text);

}  // namespace oxl::smclib
