/*
 * Tests the applet's user-facing pieces against an in-memory host: the two restart questions and
 * the restart request, the centred topmost progress window, the library entry point's debug lines,
 * the string table and the starting applet flags. Each test builds its own MemoryHost, whose fakes
 * record what was asked, shown or written, so the checks read those records after the call. The
 * string-table tests rely on GetLanguageOffset returning 0 and on English texts sitting at even
 * ids, each followed by its second-language variant at the next odd id.
 */
#include <gtest/gtest.h>

#include "cpl/ui/applet_state.h"
#include "cpl/ui/library_entry.h"
#include "cpl/ui/progress_window.h"
#include "cpl/ui/restart_prompts.h"
#include "cpl/ui/string_table.h"
#include "platform/host/memory/memory_host.h"

namespace rdprobe {
namespace {

using platform::memory::MemoryHost;

// Expected text of the question asked before detection, kept as one constant so the exact bytes
// are compared, including the blank line before the final question.
constexpr const char* kLongRestartText =
    "To detect Smart Card Readers, you must reboot to cancel the last detected configuration. "
    "At the start of the computer, Rdprobe will be called to detect your new configuration."
    "\n\nAre you sure you want to restart Windows ?";

// One row of the parameterised restart test: which question to ask, the answer the fake prompt
// gives, and what the confirm function must return.
struct RestartCase {
    bool beforeDetection;
    host::Answer answer;
    bool confirmed;
};

// Gives gtest a readable name for a failing row; the answer prints as its integer value.
void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << (c.beforeDetection ? "before detection" : "after configuration") << " answer "
        << static_cast<int>(c.answer);
}

class RestartQuestionTest : public testing::TestWithParam<RestartCase> {};

// Both confirm functions must return true only for Yes, ask exactly one Yes/No question box with
// no owner, and must not request a restart themselves.
TEST_P(RestartQuestionTest, TrueExactlyOnYes) {
    MemoryHost mem;
    mem.prompts.Answer(GetParam().answer);
    const bool confirmed = GetParam().beforeDetection ? ConfirmRestartBeforeDetection(mem.prompts)
                                                      : ConfirmRestart(mem.prompts);
    EXPECT_EQ(confirmed, GetParam().confirmed);
    ASSERT_EQ(mem.prompts.Asked().size(), 1u);
    const auto& box = mem.prompts.Asked()[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, "Shut Down Windows");
    EXPECT_EQ(box.text, GetParam().beforeDetection ? kLongRestartText
                                                   : "Are you sure you want to restart Windows ?");
    EXPECT_EQ(box.buttons, host::Buttons::YesNo);
    EXPECT_EQ(box.icon, host::Icon::Question);
    EXPECT_EQ(mem.systemRestart.requests, 0);  // asking restarts nothing
}

// The four rows cover Yes and No for each of the two questions.
INSTANTIATE_TEST_SUITE_P(Answers, RestartQuestionTest,
                         testing::Values(RestartCase{true, host::Answer::Yes, true},
                                         RestartCase{true, host::Answer::No, false},
                                         RestartCase{false, host::Answer::Yes, true},
                                         RestartCase{false, host::Answer::No, false}));

// RestartWindows is called once while the system accepts and once after accept is set false; both
// calls must reach the host, so the count is 2 whatever the outcome.
TEST(RestartWindowsTest, ReturnsWhetherOrNotTheSystemAccepts) {
    MemoryHost mem;
    RestartWindows(mem.systemRestart);
    mem.systemRestart.accept = false;
    RestartWindows(mem.systemRestart);
    EXPECT_EQ(mem.systemRestart.requests, 2);
}

// Desktop 1025 x 769 and window 187 x 66 give x = (1025 - 187) / 2 = 419 and y = (769 - 66) / 2 =
// 351, the half pixel dropped.
TEST(ProgressWindowTest, ShowsItsTextCentredAndOnTop) {
    MemoryHost mem;
    mem.progressWindows.SetDesktopSize({1025, 769});
    int owner = 0;
    {
        // The window lives only in this block; leaving the block must hide it, which the record
        // read afterwards shows, while the record itself stays in the fake's list.
        auto window = CreateProgressWindow(mem.progressWindows, &owner, "Testing COM3...");
        ASSERT_NE(window, nullptr);
        window->SetTitle("Scanning");
        ASSERT_EQ(mem.progressWindows.Windows().size(), 1u);
        EXPECT_TRUE(mem.progressWindows.Windows()[0].shown);
    }
    const auto& record = mem.progressWindows.Windows()[0];
    EXPECT_FALSE(record.shown);
    EXPECT_EQ(record.spec.text, "Testing COM3...");
    EXPECT_EQ(record.spec.caption, "Rdprobe");
    EXPECT_EQ(record.spec.owner, &owner);
    EXPECT_TRUE(record.spec.topmost);
    EXPECT_EQ(record.spec.width, 187);
    EXPECT_EQ(record.spec.height, 66);
    EXPECT_EQ(record.spec.x, (1025 - 187) / 2);
    EXPECT_EQ(record.spec.y, (769 - 66) / 2);
    EXPECT_EQ(record.titles, std::vector<std::string>{"Scanning"});
}

TEST(ProgressWindowTest, CentringTruncatesTowardZero) {
    // 101 - 50 = 51 halves to 25 and 51 - 20 = 31 halves to 15, so odd remainders lose their half
    // pixel.
    const host::ProgressWindowSpec odd = CentreOnDesktop({101, 51}, {50, 20});
    EXPECT_EQ(odd.x, 25);
    EXPECT_EQ(odd.y, 15);
    // A window wider than the desktop: -3 / 2 is -1, not -2.
    const host::ProgressWindowSpec wide = CentreOnDesktop({100, 100}, {103, 105});
    EXPECT_EQ(wide.x, -1);
    EXPECT_EQ(wide.y, -2);
}

// The entry point must return true for each of the four notifications, store the module handle in
// moduleInstance, and write one debug line per notification in call order.
TEST(LibraryEntryTest, WritesOneLinePerNotificationAndKeepsTheInstance) {
    MemoryHost mem;
    // Only its address is used, as a distinct module handle.
    const char module = 0;
    for (auto notification :
         {LibraryNotification::ProcessAttach, LibraryNotification::ThreadAttach,
          LibraryNotification::ThreadDetach, LibraryNotification::ProcessDetach}) {
        EXPECT_TRUE(LibraryEntry(&module, notification, mem.debugOutput));
    }
    EXPECT_EQ(moduleInstance, &module);
    EXPECT_EQ(mem.debugOutput.written,
              "DLL_PROCESS_ATTACH on Rdprobe.cpl\nDLL_THREAD_ATTACH on Rdprobe.cpl\n"
              "DLL_THREAD_DETACH on Rdprobe.cpl\nDLL_PROCESS_DETACH on Rdprobe.cpl\n");
}

TEST(StringTableTest, EnglishTextsAtTheirIds) {
    EXPECT_EQ(GetLanguageOffset(), 0);
    const std::pair<int, const char*> texts[] = {
        {10, "32bit ORVI Rdprobe"},
        {20, "Orvi Detection of Smart Card readers plugged in the PC"},
        {30, "Testing COM%d..."},
        {40, "Cannot find \"Rdprobe.ini\" file  in Windows directory."},
        {60, "No smart card reader has been detected.\nVerify the connections."},
        {90, "Testing PCMCIA ports..."},
        {92, "Driver in use by an application,\ncannot performe detection"}};
    for (const auto& [id, text] : texts) {
        EXPECT_EQ(LoadAppletString(id + GetLanguageOffset()), text) << id;
    }
    // Text 50 is long, so only its start is compared; rfind from position 0 returns 0 only when
    // the text begins with the prefix.
    EXPECT_EQ(LoadAppletString(50).rfind("Welcome to Orvi Rdprobe.\n\n A detection", 0), 0u);
    // Id 12 has no entry and yields an empty string.
    EXPECT_EQ(LoadAppletString(12), "");
    // Text 90 cut to "Testing", 7 characters, so the second argument acts as a buffer size that
    // keeps room for a terminator.
    EXPECT_EQ(LoadAppletString(90, 8), "Testing");
}

// Each English text has its second-language variant at the next id, and nothing else is there.
TEST(StringTableTest, EverySecondLanguageVariantFollowsItsEnglishText) {
    EXPECT_EQ(LoadAppletString(11), "32bit ORVI\nRdprobe");
    int english = 0;
    // english remembers the last even id; each odd entry must follow it directly, so the table
    // must list each variant right after its English text.
    for (const AppletString& entry : AppletStrings()) {
        if (entry.id % 2 == 0) {
            english = entry.id;
        } else {
            EXPECT_EQ(entry.id, english + 1);
            EXPECT_FALSE(entry.text.empty()) << entry.id;
        }
    }
    EXPECT_EQ(AppletStrings().size() % 2, 0u);
}

// The flags must read 0 here, which relies on nothing earlier in the same run having set them.
TEST(AppletStateTest, FlagsStartCleared) {
    EXPECT_EQ(isWindowsNT, 0);
    EXPECT_EQ(isWindows9x, 0);
    EXPECT_EQ(restartPending, 0);
    EXPECT_EQ(detectionCancelled, 0);
}

}  // namespace
}  // namespace rdprobe
