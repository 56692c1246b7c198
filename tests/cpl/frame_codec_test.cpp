/*
 * These tests cover EncodeFrame and DecodeFrame, which rewrite a ProbeLink's buffer and length in
 * place. Encoding turns `length` payload bytes into hex text: a header of node×8 with 0x60 set,
 * the length byte, the payload, and a check byte that is the XOR of all of these, then ETX.
 * Decoding accepts that text in either case and leaves only the payload. It sets length to 0
 * whenever it rejects a frame.
 */
#include "cpl/detect/frame_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printable.h"

namespace rdprobe {
namespace {

// Only the first `length` bytes are read, since bytes after them are not part of the frame.
std::string WireText(const ProbeLink& link) {
    return std::string(link.buffer.begin(), link.buffer.begin() + link.length);
}

struct EncodeCase {
    int node;
    std::vector<std::uint8_t> payload;
    std::string frame;  // without the ETX
};

// googletest prints each parameter with this function, so failures show the node and the expected
// frame.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << "node " << c.node << " " << c.frame;
}

class EncodeFrameTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeFrameTest, WritesHexFrameAndEtx) {
    ProbeLink link;
    link.node = GetParam().node;
    std::copy(GetParam().payload.begin(), GetParam().payload.end(), link.buffer.begin());
    link.length = static_cast<std::int32_t>(GetParam().payload.size());
    EncodeFrame(link);
    // A frame has 2 header characters, 2 length characters, 2n payload characters, 2 check
    // characters and the ETX. For 4 payload bytes that is 2+2+8+2+1 = 15 = 2·4+7.
    EXPECT_EQ(link.length, 2 * static_cast<int>(GetParam().payload.size()) + 7);
    EXPECT_EQ(WireText(link), GetParam().frame + '\x03');
}

INSTANTIATE_TEST_SUITE_P(
    Commands, EncodeFrameTest,
    testing::Values(
        EncodeCase{0, {0x6E, 0x01, 0x00, 0x00}, "60046E0100000B"},
        // The check byte 0x03 travels as the characters "03", never as a raw ETX.
        EncodeCase{1, {0x6E, 0x01, 0x00, 0x00}, "68046E01000003"},
        EncodeCase{2, {0x6E, 0x01, 0x00, 0x00}, "70046E0100001B"},
        EncodeCase{3, {0x6E, 0x01, 0x00, 0x00}, "78046E01000013"},
        // Only the low 8 bits of node x 8 reach the header, with bits 5 and 6 always set.
        EncodeCase{4, {0x6E, 0x01, 0x00, 0x00}, "60046E0100000B"},
        EncodeCase{16, {0x6E, 0x01, 0x00, 0x00}, "E0046E0100008B"},
        EncodeCase{0, {0x4D}, "60014D2C"}, EncodeCase{0, {}, "600060"},
        EncodeCase{0, {0xAB, 0xCD}, "6002ABCD04"}));

TEST(EncodeFrameTest, RefusesPayloadsThatDoNotFit) {
    // Negative lengths, lengths one past kMaxFramePayload and far larger lengths all clear the
    // frame. The case at exactly kMaxFramePayload below still encodes.
    for (std::int32_t length : {-1, kMaxFramePayload + 1, 600}) {
        ProbeLink link;
        link.length = length;
        EncodeFrame(link);
        EXPECT_EQ(link.length, 0) << length;
    }
    ProbeLink longest;
    longest.length = kMaxFramePayload;
    EncodeFrame(longest);
    EXPECT_EQ(longest.length, 2 * kMaxFramePayload + 7);
}

struct DecodeCase {
    std::string raw;                    // as received, ETX included
    std::vector<std::uint8_t> payload;  // empty: void
};

// The raw text holds the ETX control character, so it is printed through test_names::Printable.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << test_names::Printable(c.raw);
}

class DecodeFrameTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFrameTest, GivesPayloadOrVoid) {
    ProbeLink link;
    std::copy(GetParam().raw.begin(), GetParam().raw.end(), link.buffer.begin());
    link.length = static_cast<std::int32_t>(GetParam().raw.size());
    DecodeFrame(link);
    // ASSERT stops the test when the lengths differ, before the byte comparison runs.
    ASSERT_EQ(link.length, static_cast<std::int32_t>(GetParam().payload.size()));
    EXPECT_TRUE(
        std::equal(GetParam().payload.begin(), GetParam().payload.end(), link.buffer.begin()));
}

// Check for the first case: 0x60^0x02^0x00^0x16 = 0x74. In the "E005…" case the check still covers
// E0 and 05 (E0^05^00^16 = F3), even though 05 does not match the two payload bytes.
INSTANTIATE_TEST_SUITE_P(Answers, DecodeFrameTest,
                         testing::Values(DecodeCase{"6002001674\x03", {0x00, 0x16}},
                                         DecodeCase{"6002FB168F\x03", {0xFB, 0x16}},
                                         DecodeCase{"6002fb168f\x03", {0xFB, 0x16}},
                                         DecodeCase{"60020090F2\x03", {0x00, 0x90}},
                                         // The header and the length byte are not examined.
                                         DecodeCase{"E0050016F3\x03", {0x00, 0x16}},
                                         // An unpaired character before the last byte is ignored.
                                         DecodeCase{"6002001674Z\x03", {0x00, 0x16}},
                                         DecodeCase{"600060\x03",
                                                    {}},  // a frame with an empty payload
                                         DecodeCase{"6002001675\x03", {}},  // wrong check byte
                                         DecodeCase{"60020G1674\x03", {}},  // not a digit
                                         DecodeCase{"6002\x03", {}},        // fewer than 3 bytes
                                         DecodeCase{"\x03", {}}));

TEST(DecodeFrameTest, EmptyAnswerStaysVoid) {
    ProbeLink link;
    DecodeFrame(link);
    EXPECT_EQ(link.length, 0);
    // A length of 601 is out of range, so the answer comes back void.
    link.length = 601;
    DecodeFrame(link);
    EXPECT_EQ(link.length, 0);
}

}  // namespace
}  // namespace rdprobe
