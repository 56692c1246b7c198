#include "line/uart.h"

#include <bit>

namespace oxl::sim {
namespace {

unsigned StopHalves(StopBits stop) {
    switch (stop) {
        case StopBits::One: return 2;
        case StopBits::OneAndHalf: return 3;
        case StopBits::Two: return 4;
    }
    return 2;
}

// Level of the sender's bit `index` (0 = start bit); before and after the frame the line idles
// high, and stop bits are high too.
bool Level(const Frame& frame, std::int64_t index) {
    const std::int64_t data_bits = frame.settings.data_bits;
    if (index < 0) return true;
    if (index == 0) return false;
    if (index <= data_bits) return ((frame.data >> (index - 1)) & 1) != 0;
    if (index == data_bits + 1 && frame.settings.parity != Parity::None) return frame.parity_bit;
    return true;
}

std::int64_t FrameBits(const LineSettings& settings) {
    return 1 + settings.data_bits + (settings.parity != Parity::None ? 1 : 0);
}

}  // namespace

bool ValidSettings(const LineSettings& settings) {
    return settings.baud > 0 && settings.data_bits >= 5 && settings.data_bits <= 8 &&
           settings.parity <= Parity::Space && settings.stop_bits <= StopBits::Two;
}

bool ParityBit(Parity parity, std::uint8_t data, std::uint8_t data_bits) {
    unsigned mask = (1u << data_bits) - 1;
    bool odd_ones = (std::popcount(static_cast<unsigned>(data & mask)) & 1) != 0;
    switch (parity) {
        case Parity::None: return false;
        case Parity::Odd: return !odd_ones;
        case Parity::Even: return odd_ones;
        case Parity::Mark: return true;
        case Parity::Space: return false;
    }
    return false;
}

Frame MakeFrame(const LineSettings& settings, std::uint8_t data) {
    auto masked = static_cast<std::uint8_t>(data & ((1u << settings.data_bits) - 1));
    return Frame{settings, masked, ParityBit(settings.parity, masked, settings.data_bits)};
}

unsigned FrameHalfBits(const LineSettings& settings) {
    return 2 * static_cast<unsigned>(FrameBits(settings)) + StopHalves(settings.stop_bits);
}

std::chrono::nanoseconds LineTime(const LineSettings& settings, std::uint64_t count) {
    if (settings.baud == 0) return std::chrono::nanoseconds(0);
    std::uint64_t halves = count * FrameHalfBits(settings);
    std::uint64_t divisor = 2ull * settings.baud;
    // Split to keep the product within 64 bits for long runs.
    std::uint64_t ns = halves / divisor * 1'000'000'000ull +
                       ((halves % divisor) * 1'000'000'000ull + divisor / 2) / divisor;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

std::vector<Received> Receive(const Frame& frame, const LineSettings& receiver) {
    std::vector<Received> out;
    if (!ValidSettings(frame.settings) || !ValidSettings(receiver)) return out;
    // Time in units where one sender bit is 2 x receiver baud and one receiver bit is
    // 2 x sender baud, so every sampling point is an integer.
    const std::int64_t tx_bit = 2ll * receiver.baud;
    const std::int64_t rx_bit = 2ll * frame.settings.baud;
    const std::int64_t last_edge = FrameBits(frame.settings);  // no falling edge after it
    auto sample = [&](std::int64_t start, std::int64_t bit) {
        std::int64_t at = start + (2 * bit + 1) * rx_bit / 2;
        return Level(frame, at / tx_bit);
    };
    std::int64_t ready = -1;  // the receiver hunts for an edge after this time
    for (std::int64_t edge = 0; edge <= last_edge; ++edge) {
        std::int64_t start = edge * tx_bit;
        if (start <= ready || !Level(frame, edge - 1) || Level(frame, edge)) continue;  // no falling edge
        if (sample(start, 0)) {  // false start: the line was high again mid start bit
            ready = start + rx_bit / 2;
            continue;
        }
        Received character;
        std::int64_t bit = 1;
        for (; bit <= receiver.data_bits; ++bit) {
            if (sample(start, bit)) character.data |= static_cast<std::uint8_t>(1u << (bit - 1));
        }
        if (receiver.parity != Parity::None) {
            character.parity_bit = sample(start, bit++);
            character.parity_error =
                character.parity_bit != ParityBit(receiver.parity, character.data, receiver.data_bits);
        }
        character.framing_error = !sample(start, bit);
        ready = start + (2 * bit + 1) * rx_bit / 2;
        out.push_back(character);
    }
    return out;
}

}  // namespace oxl::sim
