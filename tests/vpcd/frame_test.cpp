// vpcd frames: the length prefix, bodies cut out of a stream whatever pieces it arrives in.
#include "vpcd/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace oxl::sim::vpcd {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The prefix is the body's length in two big-endian bytes; a body of kMaxFrameBody bytes fills it
// with FF FF, and one byte more cannot be encoded, so no value comes back.
TEST(Frame, EncodesTheLengthBigEndianBeforeTheBody) {
    EXPECT_EQ(EncodeFrame(Bytes{0x04}), (Bytes{0x00, 0x01, 0x04}));
    EXPECT_EQ(EncodeFrame(Bytes{}), (Bytes{0x00, 0x00}));
    const auto longest = EncodeFrame(Bytes(kMaxFrameBody, 0xAA));
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ((*longest)[0], 0xFF);
    EXPECT_EQ((*longest)[1], 0xFF);
    EXPECT_EQ(longest->size(), kMaxFrameBody + 2);
    EXPECT_FALSE(EncodeFrame(Bytes(kMaxFrameBody + 1, 0)).has_value());
}

TEST(Frame, ReaderCutsFramesOutOfAnyPieces) {
    // Three frames back to back: a control, an empty body, a response of 258 bytes.
    Bytes stream = {0x00, 0x01, 0x04, 0x00, 0x00, 0x01, 0x02};
    // 258 is 0x0102, so this frame's prefix has a nonzero high byte.
    Bytes response(258);
    for (std::size_t i = 0; i < response.size(); ++i) response[i] = static_cast<std::uint8_t>(i);
    stream.insert(stream.end(), response.begin(), response.end());
    const std::vector<Bytes> expected = {{0x04}, {}, response};
    // Pieces of 1 and 2 split every prefix, 7 cuts the long body, and 1000 brings the whole stream
    // in one Feed.
    for (std::size_t piece : {1u, 2u, 3u, 7u, 1000u}) {
        FrameReader reader;
        std::vector<Bytes> frames;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t n = std::min(piece, stream.size() - at);
            reader.Feed(std::span(stream.data() + at, n));
            while (auto frame = reader.Next()) frames.push_back(*frame);
        }
        EXPECT_EQ(frames, expected) << "pieces of " << piece;
        // Nothing may stay buffered once the last frame is taken.
        EXPECT_EQ(reader.Pending(), 0u);
    }
}

TEST(Frame, ReaderHoldsACutFrameUntilItsRestArrives) {
    FrameReader reader;
    reader.Feed(Bytes{0x00});
    EXPECT_FALSE(reader.Next().has_value());
    reader.Feed(Bytes{0x03, 0x90});
    EXPECT_FALSE(reader.Next().has_value());
    // Pending counts every byte held, prefix included: 00 03 90 says three body bytes and brings
    // one.
    EXPECT_EQ(reader.Pending(), 3u);
    reader.Feed(Bytes{0x00, 0x01});
    EXPECT_EQ(reader.Next(), (Bytes{0x90, 0x00, 0x01}));
}

}  // namespace
}  // namespace oxl::sim::vpcd
