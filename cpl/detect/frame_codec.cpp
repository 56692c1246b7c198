/*
 * Converts between a payload and its ASCII-hexadecimal frame inside the link's single buffer.
 * Encoding builds the binary frame in a side array and writes its digits back over the buffer;
 * decoding packs each pair of digits into one byte, moving forward through the same buffer.
 */
#include "cpl/detect/frame_codec.h"

#include <cstring>

namespace rdprobe {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void EncodeFrame(ProbeLink& link) {
    const std::int32_t payloadLength = link.length;
    if (payloadLength < 0 || payloadLength > kMaxFramePayload) {
        link.length = 0;
        return;
    }
    std::array<std::uint8_t, kMaxFramePayload + 3> raw{};
    // Node 2 gives 16 OR 0x60, a header byte of 0x70; the cast keeps only the low 8 bits.
    raw[0] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(link.node) * 8u) | 0x60u);
    raw[1] = static_cast<std::uint8_t>(payloadLength);
    std::memcpy(&raw[2], link.buffer.data(), static_cast<std::size_t>(payloadLength));
    const std::size_t rawLength = static_cast<std::size_t>(payloadLength) + 2;
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < rawLength; ++i) check ^= raw[i];
    raw[rawLength] = check;

    std::size_t out = 0;
    // The bound includes the check byte, so a 4-byte payload gives 7 bytes, 14 digits and the ETX:
    // 15 characters, which is 2L + 7.
    for (std::size_t i = 0; i <= rawLength; ++i) {
        link.buffer[out++] = static_cast<std::uint8_t>(kHexDigits[raw[i] >> 4]);
        link.buffer[out++] = static_cast<std::uint8_t>(kHexDigits[raw[i] & 0x0F]);
    }
    link.buffer[out++] = kEtx;
    link.length = static_cast<std::int32_t>(out);
}

void DecodeFrame(ProbeLink& link) {
    if (link.length <= 0 || link.length > static_cast<std::int32_t>(kProbeBufferSize)) {
        link.length = 0;
        return;
    }
    // The ETX is left out and an odd leftover character is ignored: 15 characters decode to 7
    // bytes.
    const std::size_t count = static_cast<std::size_t>(link.length - 1) / 2;
    // Three bytes are the least that can hold the header, the length and the check byte.
    if (count < 3) {
        link.length = 0;
        return;
    }
    // Byte i comes from characters 2i and 2i + 1, never behind the write position.
    for (std::size_t i = 0; i < count; ++i) {
        const int high = HexValue(link.buffer[2 * i]);
        const int low = HexValue(link.buffer[2 * i + 1]);
        if (high < 0 || low < 0) {
            link.length = 0;
            return;
        }
        link.buffer[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    std::uint8_t check = 0;
    // The XOR covers every decoded byte but the last, which must equal it.
    for (std::size_t i = 0; i + 1 < count; ++i) check ^= link.buffer[i];
    if (check != link.buffer[count - 1]) {
        link.length = 0;
        return;
    }
    // The payload lies between the two leading bytes and the check byte: 7 decoded bytes leave 4.
    const std::size_t payloadLength = count - 3;
    std::memmove(link.buffer.data(), link.buffer.data() + 2, payloadLength);
    link.length = static_cast<std::int32_t>(payloadLength);
}

}  // namespace rdprobe
