// The dialog view model's list rules, which every dialog's selections rely on.
#include <gtest/gtest.h>

#include "cpl/host/dialogs.h"

namespace rdprobe::host {
namespace {

// Builds a one-list dialog: the drop-down list is found by id 5, and the label under kIdStatic
// lets the tests check that labels cannot be looked up.
DialogView ListView() {
    return DialogView(DialogTemplate{
        7,
        "T",
        10,
        10,
        {Control{5, ControlKind::DropDownList, "", "list", true, {}, -1, {}, false},
         Control{kIdStatic, ControlKind::Label, "label", "", true, {}, -1, {}, false}}});
}

TEST(DialogViewTest, ListsKeepTheirOrderAndSelectTheFirstEntryBeginningWithTheText) {
    DialogView view = ListView();
    // Entries are added in mixed case and not sorted, so each index below is the insertion
    // position.
    for (const char* entry : {"COM2", "com1", "Com10", "Disable"}) view.AddString(5, entry);
    EXPECT_EQ(view.Find(5)->entries,
              (std::vector<std::string>{"COM2", "com1", "Com10", "Disable"}));
    EXPECT_EQ(view.SelectedText(5), std::nullopt);
    EXPECT_EQ(view.SelectString(5, "COM1"), 1);  // case ignored, first match wins over Com10
    // Matching is by prefix, so "dis" reaches "Disable" at index 3 and moves the selection there.
    EXPECT_EQ(view.SelectString(5, "dis"), 3);
    // No entry, or nothing to look for: the selection stays.
    EXPECT_EQ(view.SelectString(5, "LPT1"), -1);
    EXPECT_EQ(view.SelectString(5, ""), -1);
    // The two failed SelectString calls left the selection made on "dis" in place.
    EXPECT_EQ(view.SelectedText(5), "Disable");
    view.ResetContent(5);
    EXPECT_TRUE(view.Find(5)->entries.empty());
    // ResetContent clears the selection as well as the entries.
    EXPECT_EQ(view.SelectedText(5), std::nullopt);
}

TEST(DialogViewTest, UnknownControlsAndIndicesAreRefusedWithoutEffect) {
    DialogView view = ListView();
    EXPECT_EQ(view.AddString(99, "x"), -1);
    EXPECT_EQ(view.SelectString(99, "x"), -1);
    EXPECT_FALSE(view.SetSelection(5, 0));  // the list is empty
    EXPECT_FALSE(view.SetSelection(5, -2));
    EXPECT_EQ(view.Text(99), "");
    EXPECT_FALSE(view.Visible(99));
    EXPECT_EQ(view.Find(kIdStatic), nullptr);  // labels are not addressable
}

// An exact match is chosen first, so "oxlet" gives 1 and not 2. Otherwise the first prefix match
// counts, so "Ox" gives 1, while "x" matches only inside a name and gives -1.
TEST(DialogViewTest, APersonsChoicePrefersTheExactEntry) {
    Control list{1,    ControlKind::DropDownList,   "", "reader",
                 true, {"None", "Oxlet", "Oxlet3"}, -1, {},
                 false};
    EXPECT_EQ(ChooseEntry(list, "oxlet"), 1);
    EXPECT_EQ(ChooseEntry(list, "OXLET3"), 2);
    EXPECT_EQ(ChooseEntry(list, "Ox"), 1);
    EXPECT_EQ(ChooseEntry(list, "x"), -1);
    EXPECT_EQ(ChooseEntry(list, ""), -1);
}

TEST(DialogViewTest, TheFirstEndDecidesTheCode) {
    DialogView view = ListView();
    EXPECT_FALSE(view.Ended());
    EXPECT_EQ(view.EndCode(), -1);
    // A second End does not replace the code from the first one.
    view.End(0);
    view.End(100);
    EXPECT_TRUE(view.Ended());
    EXPECT_EQ(view.EndCode(), 0);
}

}  // namespace
}  // namespace rdprobe::host
