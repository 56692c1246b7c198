#pragma once
// What a card model sends back, with the pauses it wants, and the line coding of its bytes.
//
// Card models are independent of time and of the line: they say "after this delay, send these
// bytes" and the line model paces them. Bytes are logical values; an inverse-convention card's
// bytes go on the wire through InverseCode (and arrive from it the same way).
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace oxl::sim {

struct Emission {
    std::chrono::microseconds delay{0};  // pause before the first byte, after the previous part
    std::vector<std::uint8_t> bytes;

    bool operator==(const Emission&) const = default;
};

using Emissions = std::vector<Emission>;

enum class Convention : std::uint8_t { Direct, Inverse };

// Inverse convention: bits inverted and sent most significant first. Its own inverse.
std::uint8_t InverseCode(std::uint8_t byte);

// The bytes as they travel on the wire for the convention (and back: the mapping is symmetric).
std::vector<std::uint8_t> ToLine(Convention convention, std::span<const std::uint8_t> bytes);

// All bytes of the emissions in order, pauses dropped; for callers that do not pace.
std::vector<std::uint8_t> Flatten(const Emissions& emissions);

// Appends `more` to `out`.
void Append(Emissions& out, Emissions more);

}  // namespace oxl::sim
