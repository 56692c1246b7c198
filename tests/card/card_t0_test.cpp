// The card's side of T=0: procedure bytes, null bytes, 61xx/6Cxx, the command cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/card.h"
#include "card_test_util.h"

namespace oxl::sim {
namespace {

using testing_support::Exchange;
using testing_support::Hex;

// expect is the hex of all parts the card emits for send, joined in order.
struct Step {
    std::string send;
    std::string expect;  // what the card answers to those bytes, pauses dropped
};

struct T0Case {
    const char* name;
    T0Procedure procedure;
    std::vector<Step> steps;
};

// Gives the hex of the low byte of each index, so Pattern(0x18, 8) is 18..1f and Pattern(256, 44)
// restarts at 00 and ends at 2b.
std::string Pattern(std::size_t from, std::size_t count) {
    std::string hex;
    for (std::size_t i = from; i < from + count; ++i) {
        hex += "0123456789abcdef"[(i >> 4) & 0xF];
        hex += "0123456789abcdef"[i & 0xF];
    }
    return hex;
}

// Each answer begins with its procedure byte, the INS echoed. 80 CE 01 2C asks 0x012C = 300 bytes.
// The Le of 00 takes 256 of them, and 612c says 0x2C = 44 remain, which GET RESPONSE returns under
// INS c0.
const std::string kRead16 = "b0" + Pattern(0, 16) + "9000";
const std::string kTest256 = "ce" + Pattern(0, 256) + "612c";
const std::string kRest44 = "c0" + Pattern(256, 44) + "9000";

// With ByteByByte the card sends the complemented INS, 0xA4 ^ 0xFF = 0x5B, before each single data
// byte. In case2_wrong_le, 16 bytes are asked at offset 0x18 of a 32-byte EF, so 6c08 names the 8
// that remain. A case-4 command carries no Le under T=0, so its answer waits behind 6103.
const T0Case kCases[] = {
    {"case3_ins_then_all_data",
     T0Procedure::AllAtOnce,
     {{"00 A4 00 00 02", "a4"}, {"3F 00", "9000"}}},
    {"case3_complement_one_byte_each",
     T0Procedure::ByteByByte,
     {{"00 A4 00 00 02", "5b"}, {"3F", "5b"}, {"00", "9000"}}},
    {"case1_p3_zero", T0Procedure::AllAtOnce, {{"00 A4 00 00 00", "9000"}}},
    {"case2_exact_le",
     T0Procedure::AllAtOnce,
     {{"00 A4 00 00 02", "a4"}, {"00 01", "9000"}, {"00 B0 00 00 10", kRead16}}},
    {"case2_wrong_le_gets_6cxx",
     T0Procedure::AllAtOnce,
     {{"00 A4 00 00 02", "a4"},
      {"2F 00", "9000"},
      {"00 B0 00 18 10", "6c08"},
      {"00 B0 00 18 08", "b0" + Pattern(0x18, 8) + "9000"}}},
    {"case2_long_answer_gets_61xx",
     T0Procedure::AllAtOnce,
     {{"80 CE 01 2C 00", kTest256}, {"00 C0 00 00 2C", kRest44}}},
    {"get_response_wrong_le_keeps_data",
     T0Procedure::AllAtOnce,
     {{"80 CE 01 2C 00", kTest256}, {"00 C0 00 00 30", "6c2c"}, {"00 C0 00 00 2C", kRest44}}},
    {"case4_answer_waits_for_get_response",
     T0Procedure::AllAtOnce,
     {{"80 EE 00 00 03", "ee"}, {"AA BB CC", "6103"}, {"00 C0 00 00 03", "c0aabbcc9000"}}},
    {"get_response_without_data", T0Procedure::AllAtOnce, {{"00 C0 00 00 10", "6985"}}},
    {"ins_6x_is_not_an_instruction", T0Procedure::AllAtOnce, {{"00 60 00 00 00", "6d00"}}},
    {"error_status_has_no_procedure_byte", T0Procedure::AllAtOnce, {{"00 B0 00 00 04", "6986"}}},
};

void PrintTo(const T0Case& c, std::ostream* os) {
    *os << c.name;
}

class CardT0 : public testing::TestWithParam<T0Case> {};

// A cold reset comes first, since the card answers only once powered.
TEST_P(CardT0, Exchanges) {
    CardConfig config;
    config.protocol = 0;
    config.procedure = GetParam().procedure;
    Card card(config);
    card.Reset(ResetKind::Cold);
    for (const Step& step : GetParam().steps) {
        EXPECT_EQ(Exchange(card, step.send), step.expect) << step.send;
    }
}

INSTANTIATE_TEST_SUITE_P(Card, CardT0, testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Null bytes come as separate parts, each after the configured pause, before every procedure
// byte and status, so the line model can test the reader's waiting.
TEST(CardT0Timing, NullBytesAndProcessingTimeArePacedParts) {
    // Two null bytes (0x60), each 50 ms apart, precede the A4 procedure byte. The status then
    // comes after the 5 ms processing time.
    CardConfig config;
    config.protocol = 0;
    config.null_bytes = 2;
    config.null_byte_interval = std::chrono::milliseconds(50);
    config.processing_time = std::chrono::milliseconds(5);
    Card card(config);
    card.Reset(ResetKind::Cold);
    const Emissions procedure = card.Receive(Hex("00 A4 00 00 02"));
    const Emissions expected_procedure = {{std::chrono::milliseconds(50), {0x60}},
                                          {std::chrono::milliseconds(50), {0x60}},
                                          {std::chrono::microseconds(0), {0xA4}}};
    EXPECT_EQ(procedure, expected_procedure);
    const Emissions status = card.Receive(Hex("3F 00"));
    // Only the last part, the status, is checked in detail. Its delay is the 5 ms processing time,
    // not the null-byte pause.
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status.back().delay, std::chrono::milliseconds(5));
    EXPECT_EQ(status.back().bytes, Hex("90 00"));
}

// Written data survives the warm reset while the selection does not, so the EF is selected again
// before reading.
TEST(CardT0Timing, ContentsSurviveAWarmReset) {
    CardConfig config;
    config.protocol = 0;
    Card card(config);
    card.Reset(ResetKind::Cold);
    Exchange(card, "00 A4 00 00 02 2F 00");
    Exchange(card, "00 D6 00 00 01 5A");
    card.Reset(ResetKind::Warm);
    Exchange(card, "00 A4 00 00 02 2F 00");
    EXPECT_EQ(Exchange(card, "00 B0 00 00 01"), "b05a9000");
}

}  // namespace
}  // namespace oxl::sim
