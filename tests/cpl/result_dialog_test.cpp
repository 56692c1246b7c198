// The detection result dialog on the view model: the port list, the shown record, the speed
// text or speed list and its choice written into the result, the help pages, the end codes.
#include "cpl/ui/result_dialog.h"

#include <gtest/gtest.h>

#include "cpl/ui/dialog_templates.h"
#include "dialog_fixture.h"

namespace rdprobe::testing {
namespace {

using platform::memory::DialogAction;
using Strings = std::vector<std::string>;

// Each test uses a profile file with four reader kinds. OXLET and FAST have speed lists. ZQM has
// no Speed, and VANTOR_II's Name ends in a space. A MISSING kind used below has no section at all,
// so the tests can check the fallbacks for names and speeds.
class ResultDialogTest : public DialogTest {
  protected:
    void SetUp() override {
        memory.profiles.SetFile(kIniPath,
                                "[OXLET]\nName=Oxlet\nSpeed=9600, 115200\n"
                                "[FAST]\nName=Fast reader\nSpeed=19200,38400\n"
                                "[ZQM]\nName=ZQM\n"
                                "[VANTOR_II]\nName=Vantor II \n");
        // With the NT flag set and the 9x flag left as the fixture leaves it, OK ends with
        // kResultOkWindowsNT. The end-code test below sets both flags itself.
        isWindowsNT = 1;
    }
    // The dialog runs with no owner window, on the fixture's result, which the dialog's speed
    // choice may change.
    int Run() { return RunResultDialog(host, nullptr, result); }
    // The result dialog's view as it ended (it is the first dialog opened).
    const host::DialogView& Shown() const { return *memory.dialogs.Runs().at(0).view; }
};

TEST_F(ResultDialogTest, ATerminalOnlyResultShowsOnePcmciaEntry) {
    // The record on port 1 has no items, so it is not listed. The port-0 record with one item and
    // a terminal text is the only entry, shown as "pcmcia".
    MakeResult({{1, "OXLET", 9600, {}}, {0, "VANTOR_II", 9600, {"Pad"}, "VT2 F1.0"}});
    memory.dialogs.Script(DialogAction::Press(host::kIdCancel));
    EXPECT_EQ(Run(), kResultCancel);
    EXPECT_EQ(Entries(Shown(), kIdPortList), Strings{"pcmcia"});
    EXPECT_EQ(Selected(Shown(), kIdPortList), "pcmcia");
    // The terminal's text follows the reader kind's name directly.
    EXPECT_EQ(Shown().Text(kIdReaderName), "Vantor IIVT2 F1.0");
    EXPECT_EQ(Entries(Shown(), kIdItemList), Strings{"Pad"});
}

// Only records with at least one item are listed, in record order. Record index 1 (COM2, no items)
// is skipped, so choosing "com3" shows record index 2.
TEST_F(ResultDialogTest, ThePortListNamesFoundReadersInOrderAndChoosingOneShowsIt) {
    MakeResult({{1, "ZQM", 9600, {"Slot A", "Slot B"}},
                {2, "ZQM", 9600, {}},
                {3, "MISSING", 19200, {"Card 3"}}});
    // The first Look runs before any scripted change and sees the first listed record, COM1,
    // already shown.
    memory.dialogs.Script(DialogAction::Look([](const host::DialogView& view) {
        EXPECT_EQ(Entries(view, kIdPortList), (Strings{"com1", "com3"}));
        EXPECT_EQ(Selected(view, kIdPortList), "com1");
        EXPECT_EQ(view.Text(kIdReaderName), "ZQM");
        EXPECT_EQ(Entries(view, kIdItemList), (Strings{"Slot A", "Slot B"}));
    }));
    memory.dialogs.Script(DialogAction::Select(kIdPortList, "com3"));
    memory.dialogs.Script(DialogAction::Press(host::kIdOk));
    EXPECT_EQ(Run(), kResultOkWindowsNT);
    // A kind without a Name shows its section name; without a Speed, the plain speed.
    EXPECT_EQ(Shown().Text(kIdReaderName), "MISSING");
    EXPECT_EQ(Entries(Shown(), kIdItemList), Strings{"Card 3"});
    EXPECT_EQ(Shown().Text(kIdSpeedText), "19200");
    EXPECT_TRUE(Shown().Visible(kIdSpeedText));
    EXPECT_FALSE(Shown().Visible(kIdSpeedList));
    // selectedRecord holds the result index of the record shown, not its position in the port
    // list: com3 is the second entry but record 2.
    EXPECT_EQ(selectedRecord, 2);
    // Showing a kind that has no profile section records no error.
    EXPECT_TRUE(memory.dialogs.Errors().empty());
}

// OXLET's Speed value "9600, 115200" gives two entries despite the space. The record's 9600
// matches the first, so that entry starts selected.
TEST_F(ResultDialogTest, TheSpeedListOffersTheKindsSpeedsAndTheChoiceGoesIntoTheResult) {
    MakeResult({{1, "OXLET", 9600, {"Card"}}});
    memory.dialogs.Script(DialogAction::Look([](const host::DialogView& view) {
        EXPECT_TRUE(view.Visible(kIdSpeedList));
        EXPECT_FALSE(view.Visible(kIdSpeedText));
        EXPECT_EQ(Entries(view, kIdSpeedList), (Strings{"9600", "115200"}));
        EXPECT_EQ(Selected(view, kIdSpeedList), "9600");
    }));
    memory.dialogs.Script(DialogAction::Select(kIdSpeedList, "115200"));
    memory.dialogs.Script(DialogAction::Press(host::kIdOk));
    EXPECT_EQ(Run(), kResultOkWindowsNT);
    // The chosen entry is parsed back into the record's numeric speed and is also left in
    // comboText.
    EXPECT_EQ(result.records[0].speed, 115200u);
    EXPECT_EQ(comboText, "115200");
}

TEST_F(ResultDialogTest, TheSpeedListIsKeptAcrossRecordsThatBothHaveOne) {
    // Both kinds have speed lists, so switching from COM1 to COM2 leaves the list as it was
    // instead of rebuilding it.
    MakeResult({{1, "OXLET", 115200, {"Card"}}, {2, "FAST", 38400, {"Fast card"}}});
    memory.dialogs.Script(DialogAction::Select(kIdPortList, "com2"));
    memory.dialogs.Script(DialogAction::Look([](const host::DialogView& view) {
        // Entries and selection still those of COM1; the hidden text follows COM2.
        EXPECT_EQ(Entries(view, kIdSpeedList), (Strings{"9600", "115200"}));
        EXPECT_EQ(Selected(view, kIdSpeedList), "115200");
        EXPECT_EQ(view.Text(kIdSpeedText), "38400");
        EXPECT_EQ(view.Text(kIdReaderName), "Fast reader");
    }));
    // Choosing from the kept list writes into the record now shown.
    memory.dialogs.Script(DialogAction::Select(kIdSpeedList, "9600"));
    memory.dialogs.Script(DialogAction::Press(host::kIdOk));
    Run();
    EXPECT_EQ(result.records[0].speed, 115200u);
    EXPECT_EQ(result.records[1].speed, 9600u);
}

TEST_F(ResultDialogTest, ARecordWithoutAListedSpeedHidesTheListAgain) {
    // ZQM has no Speed key, so showing COM2 hides the list built for OXLET and shows the plain
    // speed as text.
    MakeResult({{1, "OXLET", 9600, {"Card"}}, {2, "ZQM", 9600, {"Slot"}}});
    memory.dialogs.Script(DialogAction::Select(kIdPortList, "com2"));
    memory.dialogs.Script(DialogAction::Escape());
    EXPECT_EQ(Run(), kResultCancel);
    EXPECT_FALSE(Shown().Visible(kIdSpeedList));
    EXPECT_TRUE(Shown().Visible(kIdSpeedText));
    EXPECT_EQ(Shown().Text(kIdSpeedText), "9600");
}

TEST_F(ResultDialogTest, ASpeedMatchingNoEntryLeavesTheListUnselectedAndFocusChangesNothing) {
    // 57600 is in no OXLET entry, so nothing is selected. Focusing the list without choosing must
    // leave the speed unchanged.
    MakeResult({{1, "OXLET", 57600, {"Card"}}});
    memory.dialogs.Script(DialogAction::Focus(kIdSpeedList));
    memory.dialogs.Script(DialogAction::Press(host::kIdOk));
    Run();
    EXPECT_EQ(Selected(Shown(), kIdSpeedList), "(none)");
    EXPECT_EQ(result.records[0].speed, 57600u);
}

TEST_F(ResultDialogTest, ShowingARecordNeverWritesIntoTheResult) {
    // Switching to COM2 and back selects each record's speed in the list. These selections come
    // from showing a record and must not count as a choice.
    MakeResult({{1, "OXLET", 9600, {"Card"}}, {2, "OXLET", 115200, {"Card"}}});
    memory.dialogs.Script(DialogAction::Select(kIdPortList, "com2"));
    memory.dialogs.Script(DialogAction::Select(kIdPortList, "com1"));
    memory.dialogs.Script(DialogAction::Press(host::kIdCancel));
    Run();
    EXPECT_EQ(result.records[0].speed, 9600u);
    EXPECT_EQ(result.records[1].speed, 115200u);
}

// nt and nine are the two platform flags set before a run, and ok is the code that OK must return
// with them.
struct EndCase {
    int nt;
    int nine;
    int ok;
};

TEST_F(ResultDialogTest, OkEndsWithThePlatformsCodeAndCancelWithZero) {
    // Cases: 9x only gives 200, NT only gives 100, and neither gives 0, so on an unknown platform
    // OK cannot be told apart from Cancel. Each case runs the dialog twice, once per button.
    for (const EndCase c : {EndCase{0, 1, 200}, EndCase{1, 0, 100}, EndCase{0, 0, 0}}) {
        isWindowsNT = c.nt;
        isWindows9x = c.nine;
        MakeResult({{1, "ZQM", 9600, {"Slot"}}});
        memory.dialogs.Script(DialogAction::Press(host::kIdOk));
        EXPECT_EQ(Run(), c.ok);
        memory.dialogs.Script(DialogAction::Press(host::kIdCancel));
        EXPECT_EQ(Run(), 0);
    }
}

TEST_F(ResultDialogTest, TheHelpPageClosesOnlyThroughItsOkAndMatchesThePlatform) {
    for (const int nt : {1, 0}) {
        isWindowsNT = nt;
        isWindows9x = 1 - nt;
        MakeResult({{1, "ZQM", 9600, {"Slot"}}});
        // Runs accumulate across loop passes, so this pass's result dialog is Runs()[first] and
        // its help page is the run after it.
        const std::size_t first = memory.dialogs.Runs().size();
        memory.dialogs.Script(DialogAction::Press(kIdHelp));
        // The help page is modal over the result dialog, so this Escape goes to the help page,
        // which does not close on it.
        memory.dialogs.Script(DialogAction::Escape());  // ignored by the help page
        memory.dialogs.Script(DialogAction::Look([](const host::DialogView& view) {
            EXPECT_FALSE(view.Ended());
            EXPECT_EQ(view.Controls().back().text, "OK");
        }));
        memory.dialogs.Script(DialogAction::Press(host::kIdOk));  // closes the help page
        memory.dialogs.Script(DialogAction::Escape());            // cancels the result dialog
        EXPECT_EQ(Run(), kResultCancel);
        const auto& runs = memory.dialogs.Runs();
        // Exactly two runs per pass: the result dialog and one help page.
        ASSERT_EQ(runs.size(), first + 2);
        const auto& help = runs[first + 1];
        EXPECT_EQ(help.templateId, nt == 1 ? kHelpNtTemplate : kHelp9xTemplate);
        // Closing the help page through its OK ends it with code 1. Its owner is the result
        // dialog, not null.
        EXPECT_EQ(help.endCode, 1);
        EXPECT_NE(help.owner, nullptr);
        const std::string okText = help.view->Controls()[4].text;
        // rfind with position 0 only matches at the start, so this checks that control 4's text
        // begins with the platform's sentence.
        EXPECT_EQ(okText.rfind(
                      nt == 1 ? "Cancel does not affect registry. OK with immediate effect "
                                "modifies registry entries and starts the smartcard reader driver."
                              : "Cancel does not affect registry. OK with immediate effect "
                                "modifies registry entries and asks to reboot the computer.",
                      0),
                  0u);
    }
}

TEST_F(ResultDialogTest, TheDialogIsCentredOnTheDesktopAndOnTop) {
    memory.progressWindows.SetDesktopSize({1025, 769});
    MakeResult({{1, "ZQM", 9600, {"Slot"}}});
    memory.dialogs.Script(DialogAction::Press(host::kIdCancel));
    Run();
    // 309 x 122 dialog units are 463 x 198 pixels in the dialog font.
    EXPECT_EQ(Shown().X(), (1025 - 463) / 2);
    EXPECT_EQ(Shown().Y(), (769 - 198) / 2);
    EXPECT_TRUE(Shown().Topmost());
}

TEST_F(ResultDialogTest, ADialogThatCannotBeShownReportsFailure) {
    MakeResult({{1, "ZQM", 9600, {"Slot"}}});
    // When the window cannot be created, the host's failure code comes back instead of any result
    // code.
    memory.dialogs.failToShow = true;
    EXPECT_EQ(Run(), host::kDialogFailed);
}

TEST_F(ResultDialogTest, AResultWithoutReadersOpensEmptyInsteadOfShowingANonRecord) {
    // The only record has no items, so nothing is listed and no record is shown. OK still ends
    // with the platform's OK code.
    MakeResult({{1, "ZQM", 9600, {}}});
    memory.dialogs.Script(DialogAction::Press(host::kIdOk));
    EXPECT_EQ(Run(), kResultOkWindowsNT);
    EXPECT_TRUE(Entries(Shown(), kIdPortList).empty());
    EXPECT_EQ(selectedRecord, -1);
}

}  // namespace
}  // namespace rdprobe::testing
