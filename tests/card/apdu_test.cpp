// Command APDU decoding: the four cases, short and extended, and lengths that do not add up.
#include "card/apdu.h"

#include <gtest/gtest.h>

#include "card_test_util.h"

namespace oxl::sim {
namespace {

using testing_support::Hex;

struct ApduCase {
    const char* name;
    const char* hex;
    bool valid;
    std::size_t nc;
    std::uint32_t ne;
};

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

void PrintTo(const ApduCase& c, std::ostream* os) {
    *os << c.hex;
}

class Apdu : public testing::TestWithParam<ApduCase> {};

TEST_P(Apdu, Decodes) {
    const ApduCase& c = GetParam();
    const auto apdu = ParseCommandApdu(Hex(c.hex));
    ASSERT_EQ(apdu.has_value(), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(apdu->data.size(), c.nc);
    EXPECT_EQ(apdu->ne, c.ne);
}

INSTANTIATE_TEST_SUITE_P(Card, Apdu, testing::ValuesIn(kApdus),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace oxl::sim
