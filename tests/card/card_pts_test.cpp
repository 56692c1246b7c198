// The card's side of PTS: echo, refusal, silence, and the speed it reports afterwards.
#include <gtest/gtest.h>

#include <string>

#include "card/card.h"
#include "card/card_types.h"
#include "card_test_util.h"

namespace oxl::sim {
namespace {

using testing_support::Exchange;

struct PtsCase {
    const char* name;
    const char* type;
    PtsBehaviour behaviour;
    const char* request;
    const char* answer;  // hex, empty for none
    std::uint8_t fi_code;
    std::uint8_t di_code;
    bool running;  // a protocol runs afterwards (else the card waits for a reset)
    std::uint8_t protocol;
};

const PtsCase kCases[] = {
    {"accept_ta1", "t1", PtsBehaviour::Accept, "FF 11 13 FD", "ff1113fd", 1, 3, true, 1},
    {"accept_default", "t1", PtsBehaviour::Accept, "FF 11 11 FF", "ff1111ff", 1, 1, true, 1},
    {"accept_without_pts1", "t1", PtsBehaviour::Accept, "FF 01 FE", "ff01fe", 1, 1, true, 1},
    {"rate_not_offered", "t1", PtsBehaviour::Accept, "FF 11 93 7D", "ff01fe", 1, 1, true, 1},
    {"refuse", "t1", PtsBehaviour::Refuse, "FF 11 13 FD", "ff01fe", 1, 1, true, 1},
    {"ignore", "t1", PtsBehaviour::Ignore, "FF 11 13 FD", "", 1, 1, false, 0},
    {"bad_pck", "t1", PtsBehaviour::Accept, "FF 11 13 00", "", 1, 1, false, 0},
    {"protocol_not_offered", "t1", PtsBehaviour::Accept, "FF 10 13 FC", "", 1, 1, false, 0},
    {"dual_chooses_t0", "dual", PtsBehaviour::Accept, "FF 10 13 FC", "ff1013fc", 1, 3, true, 0},
    // PTS2 is not confirmed: the answer drops it.
    {"pts2_dropped", "t1", PtsBehaviour::Accept, "FF 31 13 00 DD", "ff1113fd", 1, 3, true, 1},
};

void PrintTo(const PtsCase& c, std::ostream* os) {
    *os << c.request;
}

class CardPts : public testing::TestWithParam<PtsCase> {};

TEST_P(CardPts, AnswersAndReportsSpeed) {
    const PtsCase& c = GetParam();
    CardConfig config = *CardConfigFor(c.type);
    config.pts = c.behaviour;
    Card card(config);
    card.Reset(ResetKind::Cold);
    EXPECT_EQ(Exchange(card, c.request), c.answer);
    const CardLine line = card.Line();
    EXPECT_EQ(line.fi_code, c.fi_code);
    EXPECT_EQ(line.di_code, c.di_code);
    ASSERT_EQ(line.protocol.has_value(), c.running);
    EXPECT_EQ(line.protocol.value_or(0), c.protocol);
}

INSTANTIATE_TEST_SUITE_P(Card, CardPts, testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CardPts, UnansweredPtsLeavesCardSilentUntilReset) {
    CardConfig config = *CardConfigFor("t0");
    config.pts = PtsBehaviour::Ignore;
    Card card(config);
    card.Reset(ResetKind::Cold);
    EXPECT_EQ(Exchange(card, "FF 10 13 FC"), "");
    EXPECT_EQ(Exchange(card, "00 A4 00 00 00"), "");
    card.Reset(ResetKind::Warm);
    EXPECT_EQ(Exchange(card, "00 A4 00 00 00"), "9000");
}

TEST(CardPts, SpecificModeCardTakesNoPtsAndRunsAtTa1) {
    CardConfig config = *CardConfigFor("t0");
    config.specific_mode = true;
    Card card(config);
    card.Reset(ResetKind::Cold);
    EXPECT_EQ(card.Line().di_code, 3);
    ASSERT_TRUE(card.Line().protocol.has_value());
    // FF is a T=0 class byte here, not PTSS: the card waits for the rest of the header.
    EXPECT_EQ(Exchange(card, "FF 10 13 FC"), "");
}

}  // namespace
}  // namespace oxl::sim
