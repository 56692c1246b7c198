/*
 * Builds and cuts frames that carry a two-byte length prefix. EncodeFrame writes one frame;
 * FrameReader collects incoming bytes and hands out bodies one at a time as each becomes complete.
 */
#include "vpcd/frame.h"

namespace oxl::sim::vpcd {

std::optional<std::vector<std::uint8_t>> EncodeFrame(std::span<const std::uint8_t> body) {
    if (body.size() > kMaxFrameBody) return std::nullopt;
    std::vector<std::uint8_t> frame;
    frame.reserve(kFrameHeader + body.size());
    // The length is big-endian: a 300-byte body starts 0x01 0x2C.
    frame.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(body.size() & 0xFF));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

void FrameReader::Feed(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> FrameReader::Next() {
    if (buffer_.size() < kFrameHeader) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(buffer_[0]) << 8 | buffer_[1];
    // A zero length gives an empty body. Bytes past this frame stay buffered, so Next is called
    // again until it returns nothing.
    if (buffer_.size() - kFrameHeader < length) return std::nullopt;
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(kFrameHeader);
    const auto end = begin + static_cast<std::ptrdiff_t>(length);
    std::vector<std::uint8_t> body(begin, end);
    buffer_.erase(buffer_.begin(), end);
    return body;
}

}  // namespace oxl::sim::vpcd
