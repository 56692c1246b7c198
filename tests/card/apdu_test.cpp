// Command APDU decoding: the four cases, short and extended, and lengths that do not add up;
// command encoding, short where it fits; response splitting.
#include "card/apdu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "card_test_util.h"

namespace oxl::sim {
namespace {

using testing_support::Hex;

// One decoding case: the command in hex, whether ParseCommandApdu must accept it, and, for
// accepted ones, the data length Nc and response length Ne it must report. nc and ne are ignored
// when valid is false.
struct ApduCase {
    const char* name;
    const char* hex;
    bool valid;
    std::size_t nc;
    std::uint32_t ne;
};

// A short Le of 00 means 256 and an extended Le of 00 00 means 65536. An extended field starts
// with a 00 byte after the header, so "80 CE 04 00 00 04 00" has Le 0x0400 = 1024. In
// lc_short_of_data, Lc 01 takes one data byte and leaves two, more than a one-byte short Le.
// extended_lc_zero gives an extended Lc of 00 00, which is refused.
const ApduCase kApdus[] = {
    {"case1", "00 A4 00 00", true, 0, 0},
    {"case2_short", "00 B0 00 00 10", true, 0, 16},
    {"case2_short_256", "00 B0 00 00 00", true, 0, 256},
    {"case3_short", "00 A4 00 00 02 3F 00", true, 2, 0},
    {"case4_short", "80 EE 00 00 02 AA BB 00", true, 2, 256},
    {"case2_extended", "80 CE 04 00 00 04 00", true, 0, 1024},
    {"case2_extended_65536", "80 CE 04 00 00 00 00", true, 0, 65536},
    {"case3_extended", "80 EE 00 00 00 00 02 AA BB", true, 2, 0},
    {"case4_extended", "80 EE 00 00 00 00 02 AA BB 01 00", true, 2, 256},
    {"too_short", "00 A4 00", false, 0, 0},
    {"lc_beyond_data", "00 A4 00 00 03 3F 00", false, 0, 0},
    {"lc_short_of_data", "00 A4 00 00 01 3F 00 00", false, 0, 0},
    {"extended_lc_zero", "80 EE 00 00 00 00 00 AA", false, 0, 0},
    {"extended_cut", "80 EE 00 00 00 01", false, 0, 0},
};

// Lets gtest show a failing parameter as its hex string instead of a raw dump of the struct.
void PrintTo(const ApduCase& c, std::ostream* os) {
    *os << c.hex;
}

class Apdu : public testing::TestWithParam<ApduCase> {};

TEST_P(Apdu, Decodes) {
    const ApduCase& c = GetParam();
    const auto apdu = ParseCommandApdu(Hex(c.hex));
    // An assertion here, so a rejected case returns before the optional is dereferenced below.
    ASSERT_EQ(apdu.has_value(), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(apdu->data.size(), c.nc);
    EXPECT_EQ(apdu->ne, c.ne);
}

// Each instance is named after its name field, so a failure reads as
// Card/Apdu.Decodes/case4_extended.
INSTANTIATE_TEST_SUITE_P(Card, Apdu, testing::ValuesIn(kApdus),
                         [](const auto& test) { return std::string(test.param.name); });

struct EncodeCase {
    const char* name;
    std::size_t nc;  // data bytes 0, 1, 2...
    std::uint32_t ne;
    bool le_omitted;
    const char* hex;  // expected encoding; only its first 12 bytes for long data
};

// Data bytes come from their index, so two bytes are 00 01. Ne 257 needs the extended Le 00 01 01,
// and Ne 65536 needs 00 00 00. Both nc 256 cases share the extended Lc 00 01 00 followed by data
// 00..04. Only 12 bytes are compared, so the Le that case4_extended adds lies beyond them.
const EncodeCase kEncodings[] = {
    {"case1", 0, 0, false, "00A40000"},
    {"case2_256_short", 0, 256, false, "00A4000000"},
    {"case3", 2, 0, false, "00A40000020001"},
    {"case4_short", 2, 16, false, "00A4000002000110"},
    {"t0_data_command_has_no_le", 2, 65536, true, "00A40000020001"},
    {"ne_above_256_extended", 0, 257, false, "00A40000000101"},
    {"ne_65536_extended", 0, 65536, false, "00A40000000000"},
    {"nc_above_255_extended", 256, 0, false, "00A40000000100000102030405"},
    {"case4_extended", 256, 2, false, "00A40000000100000102030405"},
};

class Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, ShortWhereItFits) {
    const EncodeCase& c = GetParam();
    CommandApdu command{0x00, 0xA4, 0x00, 0x00, {}, c.ne, c.le_omitted};
    for (std::size_t i = 0; i < c.nc; ++i) command.data.push_back(static_cast<std::uint8_t>(i));
    const auto bytes = EncodeCommandApdu(command);
    ASSERT_TRUE(bytes.has_value());
    const std::vector<std::uint8_t> expected = Hex(c.hex);
    // Only the expected prefix is compared, which lets long-data cases list just their first
    // bytes.
    ASSERT_GE(bytes->size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes->begin()));
    // Decoding gives the command back, less what T=0 left off the wire.
    const auto decoded = ParseCommandApdu(*bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->data, command.data);
    // With le_omitted the encoding carries no Le, so t0_data_command_has_no_le decodes to Ne 0
    // rather than 65536.
    EXPECT_EQ(decoded->ne, c.le_omitted ? 0u : c.ne);
}

INSTANTIATE_TEST_SUITE_P(Card, Encode, testing::ValuesIn(kEncodings),
                         [](const auto& test) { return std::string(test.param.name); });

// Extended Lc is two bytes, so 65535 data bytes is the most it can state: 65536 is refused and one
// fewer is encoded.
TEST(Encode, RefusesMoreDataThanExtendedLcHolds) {
    CommandApdu command{0x00, 0xD6, 0x00, 0x00, std::vector<std::uint8_t>(65536), 0, false};
    EXPECT_FALSE(EncodeCommandApdu(command).has_value());
    command.data.resize(65535);
    EXPECT_TRUE(EncodeCommandApdu(command).has_value());
}

TEST(Response, SplitsDataFromStatusWord) {
    // A response needs at least its two status bytes. The final two bytes become sw, and anything
    // before them is data.
    EXPECT_FALSE(ParseResponseApdu(Hex("")).has_value());
    EXPECT_FALSE(ParseResponseApdu(Hex("90")).has_value());
    const auto ok = ParseResponseApdu(Hex("90 00"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(ok->data.empty());
    EXPECT_EQ(ok->sw, 0x9000);
    const auto data = ParseResponseApdu(Hex("CA FE 62 82"));
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->data, Hex("CA FE"));
    EXPECT_EQ(data->sw, 0x6282);
}

}  // namespace
}  // namespace oxl::sim
