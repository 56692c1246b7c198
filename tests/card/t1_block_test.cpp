// T=1 block coding: check values of both EDCs, framing by LEN, and frames that never end.
#include "card/t1_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_test_util.h"

namespace oxl::sim {
namespace {

using testing_support::Hex;
using testing_support::HexOf;

TEST(T1Block, EdcCheckValues) {
    const std::vector<std::uint8_t> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc16(digits), 0x906E);
    EXPECT_EQ(Lrc(Hex("00 00 02 3F 00")), 0x3D);
    EXPECT_EQ(HexOf(EncodeBlock(0, 0, Hex("90 00"), T1Edc::Lrc)),
              "0000029000"
              "92");
    // CRC goes low byte first.
    const auto crc_block = EncodeBlock(0, 0x40, {}, T1Edc::Crc);
    const std::uint16_t crc = Crc16(Hex("00 40 00"));
    EXPECT_EQ(crc_block[3], crc & 0xFF);
    EXPECT_EQ(crc_block[4], crc >> 8);
}

TEST(T1Block, ReaderFramesByLenAndEndsOpenFramesOnIdle) {
    T1FrameReader reader(T1Edc::Lrc);
    const auto block = EncodeBlock(0, 0x40, Hex("01 02"), T1Edc::Lrc);
    std::optional<DecodedFrame> frame;
    for (std::uint8_t b : block) {
        EXPECT_FALSE(frame.has_value());
        frame = reader.OnByte(b, false);
    }
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->error, FrameError::None);
    EXPECT_EQ(frame->block.inf, Hex("01 02"));
    EXPECT_FALSE(reader.OnIdle().has_value());

    // LEN FF can never be framed: whatever follows is swallowed until the line is quiet.
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(reader.OnByte(i == 2 ? 0xFF : 0x00, false));
    const auto open = reader.OnIdle();
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->error, FrameError::Other);
}

TEST(T1Block, DecodeRefusesLengthMismatchAndDamage) {
    const auto good = EncodeBlock(0, 0x00, Hex("AA"), T1Edc::Lrc);
    EXPECT_EQ(DecodeFrame(good, false, T1Edc::Lrc).error, FrameError::None);
    EXPECT_EQ(DecodeFrame(good, true, T1Edc::Lrc).error, FrameError::EdcOrParity);
    EXPECT_EQ(DecodeFrame(std::span(good).first(3), false, T1Edc::Lrc).error, FrameError::Other);
    EXPECT_EQ(DecodeFrame(good, false, T1Edc::Crc).error, FrameError::Other);
}

}  // namespace
}  // namespace oxl::sim
