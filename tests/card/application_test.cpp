// The card application's commands and status words, each case a short command sequence on a
// fresh application.
#include "card/application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_test_util.h"

namespace oxl::sim {
namespace {

using testing_support::Hex;
using testing_support::HexOf;

// One command in hex and the exact response expected. The response is compared as a string against
// HexOf's output, so it is written in lower case.
struct Step {
    const char* command;
    const char* response;  // data and status word, hex
};

struct AppCase {
    const char* name;
    std::vector<Step> steps;
};

// EF 2F00 holds 32 bytes equal to their offsets: reading 4 at 0x1E returns 1e 1f with 6282, offset
// 0x21 gets 6b00, and writing 2 at 0x1F gets 6700. EF 0001 holds the same pattern, as
// update_then_read gets 0f aa bb 12. For 80 CE, P1-P2 is the length asked: 00 03 yields 00 01 02,
// while 10 01 asks 4097 bytes and is refused.
const AppCase kCases[] = {
    {"select_mf", {{"00 A4 00 00 02 3F 00", "9000"}}},
    {"select_mf_without_data", {{"00 A4 00 00", "9000"}}},
    {"select_unknown", {{"00 A4 00 00 02 12 34", "6a82"}}},
    {"select_by_name_unsupported", {{"00 A4 04 00 02 3F 00", "6a86"}}},
    {"select_bad_length", {{"00 A4 00 00 03 3F 00 01", "6700"}}},
    {"read_without_ef", {{"00 B0 00 00 04", "6986"}}},
    {"read_start", {{"00 A4 00 0C 02 2F 00", "9000"}, {"00 B0 00 00 04", "000102039000"}}},
    {"read_past_end", {{"00 A4 00 00 02 2F 00", "9000"}, {"00 B0 00 1E 04", "1e1f6282"}}},
    {"read_offset_beyond", {{"00 A4 00 00 02 2F 00", "9000"}, {"00 B0 00 21 01", "6b00"}}},
    {"read_without_le", {{"00 A4 00 00 02 2F 00", "9000"}, {"00 B0 00 00", "6700"}}},
    {"read_sfi_unsupported", {{"00 B0 81 00 01", "6a81"}}},
    {"update_then_read",
     {{"00 A4 00 00 02 00 01", "9000"},
      {"00 D6 00 10 02 AA BB", "9000"},
      {"00 B0 00 0F 04", "0faabb129000"}}},
    {"update_past_end", {{"00 A4 00 00 02 2F 00", "9000"}, {"00 D6 00 1F 02 AA BB", "6700"}}},
    {"select_mf_drops_ef",
     {{"00 A4 00 00 02 2F 00", "9000"},
      {"00 A4 00 00 02 3F 00", "9000"},
      {"00 B0 00 00 01", "6986"}}},
    {"test_data", {{"80 CE 00 03 03", "0001029000"}}},
    {"test_data_too_long", {{"80 CE 10 01 00", "6a86"}}},
    {"echo_case4", {{"80 EE 00 00 02 AA BB 00", "aabb9000"}}},
    {"echo_case3_returns_no_data", {{"80 EE 00 00 02 AA BB", "9000"}}},
    {"get_response_holds_nothing", {{"80 CE 00 03 03", "0001029000"}, {"00 C0 00 00 03", "6985"}}},
    {"unknown_ins", {{"00 12 00 00", "6d00"}}},
    {"unknown_cla", {{"A0 A4 00 00 02 3F 00", "6e00"}}},
};

void PrintTo(const AppCase& c, std::ostream* os) {
    *os << c.name;
}

class App : public testing::TestWithParam<AppCase> {};

// A new Application per case, so selections and writes never leak between cases. Within a case,
// steps run in order and share its state.
TEST_P(App, Answers) {
    Application app;
    for (const Step& step : GetParam().steps) {
        const auto command = ParseCommandApdu(Hex(step.command));
        // A table command that fails to parse stops the case instead of dereferencing an empty
        // optional.
        ASSERT_TRUE(command.has_value()) << step.command;
        EXPECT_EQ(HexOf(app.Process(*command).Bytes()), step.response) << step.command;
    }
}

INSTANTIATE_TEST_SUITE_P(Card, App, testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The write goes to EF 2F00. After the warm reset no EF is selected, so the read gets 6986, but
// selecting again shows the 77 written before.
TEST(Application, ResetForgetsSelectionButKeepsContents) {
    Application app;
    app.Process(*ParseCommandApdu(Hex("00 A4 00 00 02 2F 00")));
    app.Process(*ParseCommandApdu(Hex("00 D6 00 00 01 77")));
    app.OnReset(ResetKind::Warm);
    EXPECT_EQ(HexOf(app.Process(*ParseCommandApdu(Hex("00 B0 00 00 01"))).Bytes()), "6986");
    app.Process(*ParseCommandApdu(Hex("00 A4 00 00 02 2F 00")));
    EXPECT_EQ(HexOf(app.Process(*ParseCommandApdu(Hex("00 B0 00 00 01"))).Bytes()), "779000");
}

}  // namespace
}  // namespace oxl::sim
