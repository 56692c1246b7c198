/*
 * Decodes the card terminal's tag-length-value fields. ParseTlvTag and ParseTlvLength each read
 * one header part from the front of a span and report how many bytes it took, writing their
 * outputs only on kTlvOk. FindTlvTag walks the fields with them, skipping each value whole, until
 * it meets the wanted tag or the end of the data.
 */
#include "cpl/detect/tlv.h"

#include <algorithm>
#include <cstring>

namespace rdprobe {

std::uint16_t ParseTlvTag(std::span<const std::uint8_t> data, std::uint16_t& tag,
                          std::uint16_t& size) {
    if (data.empty()) return kTlvTruncated;
    if ((data[0] & 0x1F) != 0x1F) {
        tag = data[0];
        size = 1;
        return kTlvOk;
    }
    if (data.size() < 2) return kTlvTruncated;
    // A two-byte tag: the bytes 0x9F 0x02 give 0x9F * 256 + 0x02 = 0x9F02.
    tag = static_cast<std::uint16_t>(data[0] * 256 + data[1]);
    size = 2;
    return kTlvOk;
}

std::uint16_t ParseTlvLength(std::span<const std::uint8_t> data, std::uint16_t& length,
                             std::uint16_t& size) {
    if (data.empty()) return kTlvTruncated;
    if ((data[0] & 0x80) == 0) {
        length = data[0];
        size = 1;
        return kTlvOk;
    }
    if (data.size() < 2) return kTlvTruncated;
    // Only the single byte after the first is the length, so 0x81 0xC8 gives 200, and a length is
    // never above 255.
    length = data[1];
    size = 2;
    return kTlvOk;
}

std::uint16_t FindTlvTag(std::span<const std::uint8_t> data, std::uint16_t wanted,
                         std::uint16_t& found, std::span<std::uint8_t> value,
                         std::uint16_t& valueLength) {
    found = 0;
    const std::size_t end = std::min<std::size_t>(data.size(), 0xFFFF);
    std::size_t position = 0;
    while (true) {
        std::uint16_t tag = 0;
        std::uint16_t tagSize = 0;
        const std::uint16_t tagResult =
            ParseTlvTag(data.subspan(position, end - position), tag, tagSize);
        if (tagResult != kTlvOk) return tagResult;
        position += tagSize;

        std::uint16_t length = 0;
        std::uint16_t lengthSize = 0;
        if (ParseTlvLength(data.subspan(position, end - position), length, lengthSize) != kTlvOk) {
            // A tag with no length byte after it counts as truncated.
            return kTlvTruncated;
        }
        if (tag == wanted) {
            // The buffer size is checked before the value's extent, so an oversized wanted value
            // reports kTlvTooLong even when it is also cut off.
            if (length > value.size()) return kTlvTooLong;
            position += lengthSize;
            if (position + length > end) return kTlvTruncated;
            if (length > 0) std::memcpy(value.data(), data.data() + position, length);
            valueLength = length;
            found = 1;
            return kTlvOk;
        }
        // A field that does not match is skipped whole: tag 0x5A with length 3 moves position 1 +
        // 1 + 3 = 5 bytes past the field's start.
        position += lengthSize + length;
        if (position > end) return kTlvTruncated;
        // Landing exactly on the end without the tag is a well-formed miss: kTlvOk with found
        // still 0. Empty data instead gives kTlvTruncated from ParseTlvTag.
        if (position == end) return kTlvOk;
    }
}

}  // namespace rdprobe
