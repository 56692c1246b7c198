// Tag-length-value fields as the card terminal returns them. A tag is one byte, or two
// (first x 256 + second) when the first byte's low five bits are all set. A length is one byte
// below 0x80; a first byte with bit 7 set is followed by the one byte that is the length,
// whatever its other bits. Fields follow one another with nothing between them.
#pragma once

#include <cstdint>
#include <span>

namespace rdprobe {

enum TlvResult : std::uint16_t {
    kTlvOk = 0,         // well formed up to the field found, or to the end
    kTlvTruncated = 2,  // a tag, a length or a value runs past the end of the data
    kTlvTooLong = 3,    // the wanted value is longer than the caller's buffer
};

// Reads the tag at the start of `data`: its value and the bytes it took (1 or 2).
std::uint16_t ParseTlvTag(std::span<const std::uint8_t> data, std::uint16_t& tag,
                          std::uint16_t& size);

// Reads the length at the start of `data`: its value and the bytes it took (1 or 2).
std::uint16_t ParseTlvLength(std::span<const std::uint8_t> data, std::uint16_t& length,
                             std::uint16_t& size);

// Searches `data` field by field for `wanted`. `found` is set to 0 at entry and to 1 when the
// tag is there, in which case its value is copied to `value` and its size to `valueLength`.
// Data beyond 65535 bytes is not looked at.
std::uint16_t FindTlvTag(std::span<const std::uint8_t> data, std::uint16_t wanted,
                         std::uint16_t& found, std::span<std::uint8_t> value,
                         std::uint16_t& valueLength);

}  // namespace rdprobe
