#pragma once
// Command and response APDUs, ISO/IEC 7816-4, as the card application sees them.
// Pure functions on caller-owned bytes; the input is untrusted.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace oxl::sim {

struct CommandApdu {
    std::uint8_t cla = 0;
    std::uint8_t ins = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    std::vector<std::uint8_t> data;  // Nc bytes
    std::uint32_t ne = 0;            // response bytes expected: 0 = none, up to 65536
};

struct ResponseApdu {
    std::vector<std::uint8_t> data;
    std::uint16_t sw = 0x9000;

    std::vector<std::uint8_t> Bytes() const;  // data, SW1, SW2
};

// Decodes the four cases in short and extended form. Empty when the lengths do not add up.
std::optional<CommandApdu> ParseCommandApdu(std::span<const std::uint8_t> bytes);

}  // namespace oxl::sim
