/*
 * Maps logical bytes to line bytes for the inverse convention, and flattens or extends emission
 * lists in order.
 */
#include "card/emission.h"

#include <iterator>

namespace oxl::sim {

// Reverses the bit order, then inverts every bit: 0x01 becomes 0x80, then 0x7F. Applying it twice
// gives back the original byte.
std::uint8_t InverseCode(std::uint8_t byte) {
    std::uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((byte >> bit) & 1u) reversed = static_cast<std::uint8_t>(reversed | (0x80u >> bit));
    }
    return static_cast<std::uint8_t>(~reversed);
}

std::vector<std::uint8_t> ToLine(Convention convention, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> line(bytes.begin(), bytes.end());
    if (convention == Convention::Inverse) {
        for (std::uint8_t& b : line) b = InverseCode(b);
    }
    return line;
}

// Pauses are dropped; only the bytes remain, in emission order.
std::vector<std::uint8_t> Flatten(const Emissions& emissions) {
    std::vector<std::uint8_t> bytes;
    for (const Emission& e : emissions) bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
    return bytes;
}

// Emissions are moved onto the end, after what out already holds.
void Append(Emissions& out, Emissions more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

}  // namespace oxl::sim
