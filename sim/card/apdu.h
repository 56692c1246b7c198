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
    // No Le was on the wire although the card may answer data: a T=0 command that carried
    // data, where T=0 cannot tell case 3 from case 4 (answer data then waits behind 61xx).
    bool le_omitted = false;
};

struct ResponseApdu {
    std::vector<std::uint8_t> data;
    std::uint16_t sw = 0x9000;

    std::vector<std::uint8_t> Bytes() const;  // data, SW1, SW2
};

// Decodes the four cases in short and extended form. Empty when the lengths do not add up.
std::optional<CommandApdu> ParseCommandApdu(std::span<const std::uint8_t> bytes);

// Encodes a command in short form when Nc and Ne fit it, else in extended form; no Le when
// `ne` is 0 or `le_omitted` is set. Empty when Nc is above 65535.
std::optional<std::vector<std::uint8_t>> EncodeCommandApdu(const CommandApdu& command);

// Splits response bytes into data and status word. Empty when there is no status word.
std::optional<ResponseApdu> ParseResponseApdu(std::span<const std::uint8_t> bytes);

}  // namespace oxl::sim
