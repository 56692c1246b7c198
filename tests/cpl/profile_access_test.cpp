/*
 * Tests ReadProfileString and ReadProfileInt over one in-memory INI file, checking how strings are
 * cut to a buffer size and how integers are parsed.
 */
#include "cpl/host/profile_access.h"

#include <gtest/gtest.h>

#include "platform/host/memory/memory_profiles.h"

namespace rdprobe::host {
namespace {

class ProfileAccessTest : public testing::Test {
  protected:
    void SetUp() override {
        profiles_.SetFile("C:\\f.ini",
                          "[S]\nText=abcdef\nEmpty=\n"
                          "N1=42\nN2=  -7\nN3=12x4\nN4=x\nN5=4294967295\nN6=+5\n");
    }
    platform::memory::MemoryProfiles profiles_;
};

TEST_F(ProfileAccessTest, StringsAreCutToTheirBuffer) {
    EXPECT_EQ(ReadProfileString(profiles_, "C:\\f.ini", "S", "Text", "d", 256), "abcdef");
    // The size counts a terminator: size 4 keeps 3 characters, size 0 gives an empty string. The
    // default is cut the same way, and a missing file gives the default.
    EXPECT_EQ(ReadProfileString(profiles_, "C:\\f.ini", "S", "Text", "d", 4), "abc");
    EXPECT_EQ(ReadProfileString(profiles_, "C:\\f.ini", "S", "Text", "d", 0), "");
    EXPECT_EQ(ReadProfileString(profiles_, "C:\\f.ini", "S", "Empty", "d", 256), "");
    EXPECT_EQ(ReadProfileString(profiles_, "C:\\f.ini", "S", "None", "default", 4), "def");
    EXPECT_EQ(ReadProfileString(profiles_, "C:\\g.ini", "S", "Text", "d", 256), "d");
}

TEST_F(ProfileAccessTest, IntegersFollowThePlatformConversion) {
    // Leading spaces and a sign are allowed and digits stop at the first other character, e.g.
    // 12x4 gives 12. No digits gives 0, and 4294967295 wraps to -1. An empty or missing key gives
    // the default 99.
    const std::pair<const char*, int> cases[] = {{"N1", 42},    {"N2", -7},  {"N3", 12},
                                                 {"N4", 0},     {"N5", -1},  {"N6", 5},
                                                 {"Empty", 99}, {"None", 99}};
    for (const auto& [key, value] : cases) {
        EXPECT_EQ(ReadProfileInt(profiles_, "C:\\f.ini", "S", key, 99), value) << key;
    }
}

}  // namespace
}  // namespace rdprobe::host
