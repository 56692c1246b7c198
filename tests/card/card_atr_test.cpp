// What the card models send at reset: ATRs that our own parser reads back as configured, the
// inverse convention on the wire, and the cards that send nothing.
#include <gtest/gtest.h>

#include <string>

#include "atr/atr.h"
#include "atr/atr_timing.h"
#include "card/atr_builder.h"
#include "card/card.h"
#include "card/card_types.h"
#include "card_test_util.h"

namespace oxl::sim {
namespace {

using testing_support::HexOf;

// protocols is a bit mask, as the table shows: 0x1 for the T=0 card, 0x2 for T=1 and 0x3 for dual.
// ifsc is the T=1 IFSC the parser must report, 32 for the T=0 types.
struct TypeCase {
    const char* type;
    smclib::Convention convention;
    std::uint16_t protocols;
    std::uint8_t first_protocol;
    std::uint8_t ifsc;
};

const TypeCase kTypes[] = {
    {"t0", smclib::Convention::Direct, 0x1, 0, 32},
    {"t1", smclib::Convention::Direct, 0x2, 1, 254},
    {"dual", smclib::Convention::Direct, 0x3, 1, 254},
    {"inverse", smclib::Convention::Inverse, 0x1, 0, 32},
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.type;
}

class NamedCardAtr : public testing::TestWithParam<TypeCase> {};

// Each named type is built by MakeCard and cold reset. Its ATR is then checked twice: as bytes in
// logical order, and as coded on the line for its convention.
TEST_P(NamedCardAtr, ParsesAsOffered) {
    const TypeCase& c = GetParam();
    auto card = MakeCard(c.type);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->Present());
    // Flatten joins the reset's emitted parts into one byte vector.
    const std::vector<std::uint8_t> atr = Flatten(card->Reset(ResetKind::Cold));
    const smclib::Atr parsed = smclib::ParseAtr(atr);
    ASSERT_EQ(parsed.status, smclib::AtrStatus::Valid) << HexOf(atr) << ": " << parsed.reason;
    EXPECT_EQ(parsed.convention, c.convention);
    EXPECT_EQ(parsed.protocols, c.protocols);
    EXPECT_EQ(parsed.first_protocol, c.first_protocol);
    EXPECT_EQ(parsed.t1.ifsc, c.ifsc);
    // What the reader sees on the wire parses to the same ATR.
    const smclib::Atr on_wire = smclib::ParseAtr(ToLine(card->Config().convention, atr));
    ASSERT_EQ(on_wire.status, smclib::AtrStatus::Valid);
    EXPECT_EQ(on_wire.decoded, parsed.decoded);
}

INSTANTIATE_TEST_SUITE_P(Card, NamedCardAtr, testing::ValuesIn(kTypes),
                         [](const auto& test) { return std::string(test.param.type); });

// Flatten yields logical bytes, so the inverse card's first byte is 0x3F, while on the line it is
// 0x03. The last check shows InverseCode is its own inverse.
TEST(CardAtr, InverseCardStartsWith03OnTheWire) {
    auto card = MakeCard("inverse");
    const auto atr = Flatten(card->Reset(ResetKind::Cold));
    EXPECT_EQ(atr.front(), 0x3F);
    EXPECT_EQ(ToLine(Convention::Inverse, atr).front(), 0x03);
    EXPECT_EQ(InverseCode(0x60), 0xF9);  // a null byte as an inverse card sends it
    EXPECT_EQ(InverseCode(InverseCode(0x5A)), 0x5A);
}

// Built ATRs for configurations the named types do not cover, read back by our parser.
TEST(CardAtr, BuiltFromConfiguration) {
    // With ta1 0x96 and specific_mode, the parser must report specific mode set by TA1 with
    // protocol T=1, CRC as EDC, and the given BWI and CWI. With N of 255, StopBitsFor under T=1
    // must give 1.
    CardConfig specific;
    specific.ta1 = 0x96;
    specific.specific_mode = true;
    specific.crc = true;
    specific.n = 255;
    specific.bwi = 6;
    specific.cwi = 3;
    const smclib::Atr a = smclib::ParseAtr(BuildAtr(specific));
    ASSERT_EQ(a.status, smclib::AtrStatus::Valid) << a.reason;
    EXPECT_TRUE(a.specific_mode);
    EXPECT_TRUE(a.specific_uses_ta1);
    EXPECT_EQ(a.specific_protocol, 1);
    EXPECT_EQ(a.t1.edc, smclib::Edc::Crc);
    EXPECT_EQ(a.t1.bwi, 6);
    EXPECT_EQ(a.t1.cwi, 3);
    EXPECT_EQ(smclib::StopBitsFor(a, 1), 1);

    // protocol 0 with dual offers both protocols with T=0 first. wi and ifsc must come back from
    // the parser unchanged.
    CardConfig t0_first;
    t0_first.protocol = 0;
    t0_first.dual = true;
    t0_first.wi = 20;
    t0_first.ifsc = 128;
    const smclib::Atr b = smclib::ParseAtr(BuildAtr(t0_first));
    ASSERT_EQ(b.status, smclib::AtrStatus::Valid) << b.reason;
    EXPECT_EQ(b.first_protocol, 0);
    EXPECT_EQ(b.protocols, 0x3);
    EXPECT_EQ(b.wi, 20);
    EXPECT_EQ(b.t1.ifsc, 128);
}

// A configured atr is sent unchanged, even at 34 bytes, past the 33 an ISO 7816-3 ATR may have.
TEST(CardAtr, OverrideIsSentAsGivenEvenPast33Bytes) {
    CardConfig c;
    c.atr = std::vector<std::uint8_t>(34, 0x3B);
    Card card(c);
    EXPECT_EQ(Flatten(card.Reset(ResetKind::Cold)).size(), 34u);
}

// A "none" card is absent and unpowered. A "mute" card is present but answers neither reset nor
// bytes. A warm reset before any cold reset gets nothing, and after PowerOff bytes get no answer.
// An unknown type name gives nullptr.
TEST(CardAtr, AbsentMuteAndUnpoweredCardsSendNothing) {
    auto none = MakeCard("none");
    EXPECT_FALSE(none->Present());
    EXPECT_TRUE(none->Reset(ResetKind::Cold).empty());
    EXPECT_FALSE(none->Line().powered);

    auto mute = MakeCard("mute");
    EXPECT_TRUE(mute->Present());
    EXPECT_TRUE(mute->Reset(ResetKind::Cold).empty());
    EXPECT_TRUE(mute->Receive(std::vector<std::uint8_t>{0x00, 0x00, 0x00}).empty());

    auto t1 = MakeCard("t1");
    EXPECT_TRUE(t1->Reset(ResetKind::Warm).empty());  // no power yet
    EXPECT_FALSE(t1->Reset(ResetKind::Cold).empty());
    EXPECT_FALSE(t1->Reset(ResetKind::Warm).empty());
    t1->PowerOff();
    EXPECT_TRUE(t1->Receive(std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00}).empty());

    EXPECT_EQ(MakeCard("t2"), nullptr);
}

}  // namespace
}  // namespace oxl::sim
