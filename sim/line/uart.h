#pragma once
// Character framing on an asynchronous serial line, and what a receiver makes of a character
// that was sent with other settings.
//
// A character is a start bit (low), the data bits least significant first, an optional
// parity bit and one, one and a half or two stop bits (high); the line idles high. A receiver
// waits for a falling edge, samples the middle of each of its own bit times, checks its
// parity and its first stop bit. Each character is sampled on its own, as if the line idled
// after it: a receiver faster than the sender may find several characters in one, a slower
// one garbage or a false start (nothing at all). Pure functions; any thread.
#include <chrono>
#include <cstdint>
#include <vector>

namespace oxl::sim {

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };

struct LineSettings {
    std::uint32_t baud = 9600;     // bits per second, above 0
    std::uint8_t data_bits = 8;    // 5 to 8
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;

    bool operator==(const LineSettings&) const = default;
};

bool ValidSettings(const LineSettings& settings);

// A character as its sender puts it on the wire.
struct Frame {
    LineSettings settings;  // the sender's
    std::uint8_t data = 0;  // only the low data_bits bits are sent
    bool parity_bit = false;  // sent unless settings.parity is None
};

// A character as a receiver takes it off the wire.
struct Received {
    std::uint8_t data = 0;
    bool parity_bit = false;
    bool parity_error = false;
    bool framing_error = false;  // the first stop bit was low

    bool operator==(const Received&) const = default;
};

// The parity bit a sender adds to `data` (its low `data_bits` bits); false for None.
bool ParityBit(Parity parity, std::uint8_t data, std::uint8_t data_bits);

// The frame a sender with these settings puts on the wire for `data`.
Frame MakeFrame(const LineSettings& settings, std::uint8_t data);

// Length of one character in half bit-times: 2 x (start + data + parity) + stop halves.
unsigned FrameHalfBits(const LineSettings& settings);

// Time `count` characters take back to back, rounded to the nanosecond.
std::chrono::nanoseconds LineTime(const LineSettings& settings, std::uint64_t count = 1);

// What a receiver with `receiver` settings decodes from the frame: usually one character,
// none after a false start, more when it runs much faster than the sender.
std::vector<Received> Receive(const Frame& frame, const LineSettings& receiver);

}  // namespace oxl::sim
