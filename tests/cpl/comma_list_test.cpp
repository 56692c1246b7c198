/*
 * Tests SplitCommaList with a table of texts and the entries each must give: blanks beside each
 * comma are dropped, tabs and line breaks included, those at the outer ends stay, empty fields are
 * kept, and an empty text gives no entries.
 */
#include "cpl/detect/comma_list.h"

#include <gtest/gtest.h>

#include "printable.h"

namespace rdprobe {
namespace {

struct SplitCase {
    const char* text;
    std::vector<std::string> entries;
};

// Printable keeps rows with control characters readable in test output.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << '"' << test_names::Printable(c.text) << '"';
}

class SplitCommaListTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommaListTest, GivesEntries) {
    EXPECT_EQ(SplitCommaList(GetParam().text), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SplitCommaListTest,
    testing::Values(SplitCase{"", {}}, SplitCase{"a, b ,c", {"a", "b", "c"}},
                    SplitCase{"a,,b", {"a", "", "b"}}, SplitCase{"9600, 19200", {"9600", "19200"}},
                    SplitCase{"9600 ,19200", {"9600", "19200"}},
                    // The outer ends keep their blanks.
                    SplitCase{" a , b ", {" a", "b "}},
                    SplitCase{"a\t\r\n\v\f,\t\r\n\v\f b", {"a", "b"}}, SplitCase{",", {"", ""}},
                    SplitCase{"a, ,b", {"a", "", "b"}}, SplitCase{"single", {"single"}}));

}  // namespace
}  // namespace rdprobe
