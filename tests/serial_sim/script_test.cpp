// Reader scripts: the text form tools take.
#include <gtest/gtest.h>

#include "oxlet3/script.h"

namespace oxl::sim {
namespace {

using std::chrono::milliseconds;

TEST(ScriptTest, ParsesEventsAndSortsThemByTime) {
    std::string error;
    auto script = ParseScript("unplug@2,insert@0.5,remove@1.2,insert:t0@3,plug@2", &error);
    ASSERT_TRUE(script) << error;
    ReaderScript expected = {
        {milliseconds(500), ReaderAction::Insert, ""},
        {milliseconds(1200), ReaderAction::Remove, ""},
        {milliseconds(2000), ReaderAction::Unplug, ""},
        {milliseconds(2000), ReaderAction::Plug, ""},
        {milliseconds(3000), ReaderAction::Insert, "t0"},
    };
    EXPECT_EQ(*script, expected);
    EXPECT_TRUE(ParseScript("", &error)->empty());
}

TEST(ScriptTest, RefusesBadText) {
    const char* bad[] = {
        "insert",           // no time
        "insert@",          // empty time
        "insert@-1",        // negative
        "insert@1e3",       // exponent
        "insert@1.2.3",     // two points
        "insert@.",         //
        "insert@86401",     // past a day
        "eject@1",          // unknown action
        "remove:t0@1",      // a type on something other than insert
        "insert:gold@1",    // unknown card type
        "insert@1,",        // trailing comma
        "insert@1,,remove@2",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(ParseScript(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace oxl::sim
