#pragma once
// The vpcd socket protocol's framing: every message is a two-byte big-endian length followed
// by that many bytes. A one-byte message from the vpcd side is a control (below); a longer one
// is a command APDU, and the card side answers each command APDU and each ATR request with one
// message of its own.
//
// Pure code on caller-owned bytes; FrameReader takes untrusted bytes and owns its buffer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace oxl::sim::vpcd {

inline constexpr std::size_t kFrameHeader = 2;
inline constexpr std::size_t kMaxFrameBody = 0xFFFF;

enum class Control : std::uint8_t {
    PowerOff = 0x00,
    PowerOn = 0x01,
    Reset = 0x02,
    GetAtr = 0x04,  // the only control that is answered: with the card's ATR
};

// Length prefix and body in one buffer, so a frame can leave in one write. Empty when the body
// is longer than kMaxFrameBody.
std::optional<std::vector<std::uint8_t>> EncodeFrame(std::span<const std::uint8_t> body);

// Cuts a byte stream into frame bodies, whatever pieces the bytes arrive in.
class FrameReader {
  public:
    void Feed(std::span<const std::uint8_t> bytes);
    // The next complete frame's body, taken off the stream; empty while none is complete.
    std::optional<std::vector<std::uint8_t>> Next();
    // Bytes held that do not make a complete frame yet.
    std::size_t Pending() const { return buffer_.size(); }

  private:
    std::vector<std::uint8_t> buffer_;
};

}  // namespace oxl::sim::vpcd
