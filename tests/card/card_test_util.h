#pragma once
// Helpers shared by the card model tests: hex literals and a reader's side of T=1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atr/hex.h"
#include "card/card.h"
#include "card/t1_block.h"

namespace oxl::sim::testing_support {

inline std::vector<std::uint8_t> Hex(const std::string& text) {
    auto bytes = smclib::ParseHex(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

inline std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    return smclib::ToHex(bytes);
}

// Sends the bytes and returns everything the card answered, pauses dropped.
inline std::string Exchange(Card& card, const std::string& hex) {
    return HexOf(Flatten(card.Receive(Hex(hex))));
}

// Encodes a reader block the way a T=1 reader would put it on the wire.
inline std::vector<std::uint8_t> Block(std::uint8_t pcb, const std::vector<std::uint8_t>& inf,
                                       T1Edc edc = T1Edc::Lrc, std::uint8_t nad = 0) {
    return EncodeBlock(nad, pcb, inf, edc);
}

// The single block a card emission holds, decoded; fails the test if it is not one block.
inline T1Block OneBlock(const Emissions& out, T1Edc edc = T1Edc::Lrc) {
    const std::vector<std::uint8_t> bytes = Flatten(out);
    const DecodedFrame frame = DecodeFrame(bytes, false, edc);
    EXPECT_EQ(frame.error, FrameError::None) << HexOf(bytes);
    return frame.block;
}

}  // namespace oxl::sim::testing_support
