// The T=1 block codec: check values and the framing rules for untrusted replies.
#include <gtest/gtest.h>

#include <cstring>

#include "card/t1_block.h"
#include "t1_block.h"

namespace oxl::smclib::t1 {
namespace {

TEST(T1Edc, CrcIsTheIso13239FrameCheckSentLowByteFirst) {
    const char* text = "123456789";
    EXPECT_EQ(Crc(reinterpret_cast<const UCHAR*>(text), 9), 0x906E);

    // The card model encodes blocks on its own: both sides must agree byte for byte.
    const UCHAR inf[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    for (bool crc : {false, true}) {
        UCHAR ours[16];
        const ULONG length = EncodeBlock(0x00, 0x40, inf, sizeof inf, crc, ours, sizeof ours);
        const auto theirs = sim::EncodeBlock(0x00, 0x40, std::span(inf, sizeof inf),
                                             crc ? sim::T1Edc::Crc : sim::T1Edc::Lrc);
        ASSERT_EQ(length, theirs.size());
        EXPECT_EQ(std::memcmp(ours, theirs.data(), length), 0) << "crc " << crc;
    }
}

TEST(T1Encode, RefusesWhatDoesNotFit) {
    UCHAR inf[255] = {};
    UCHAR out[300];
    EXPECT_EQ(EncodeBlock(0, 0, inf, 255, false, out, sizeof out), 0u);
    EXPECT_EQ(EncodeBlock(0, 0, inf, 10, true, out, 14), 0u);
    EXPECT_EQ(EncodeBlock(0, 0, inf, 10, true, out, 15), 15u);
}

TEST(T1Decode, SortsBrokenFrames) {
    struct Case {
        const char* name;
        std::vector<UCHAR> bytes;
        FrameError error;
    };
    const Case cases[] = {
        {"nothing", {}, FrameError::Missing},
        {"prologue only", {0x00, 0x00, 0x00}, FrameError::Other},
        {"LEN FF", {0x00, 0x00, 0xFF, 0xFF}, FrameError::Other},
        {"LEN past the bytes", {0x00, 0x00, 0x05, 0x90, 0x00, 0x95}, FrameError::Other},
        {"bytes past LEN", {0x00, 0x00, 0x01, 0x90, 0x91, 0x00}, FrameError::Other},
        {"bad LRC", {0x00, 0x00, 0x02, 0x90, 0x00, 0x00}, FrameError::Edc},
        {"good", {0x00, 0x00, 0x02, 0x90, 0x00, 0x92}, FrameError::None},
    };
    for (const Case& c : cases) {
        // Exactly the bytes given: a read past them shows up under the address sanitizer.
        std::vector<UCHAR> exact(c.bytes);
        const Frame frame = DecodeFrame(exact.empty() ? nullptr : exact.data(),
                                        static_cast<ULONG>(exact.size()), false);
        EXPECT_EQ(frame.error, c.error) << c.name;
    }
}

}  // namespace
}  // namespace oxl::smclib::t1
