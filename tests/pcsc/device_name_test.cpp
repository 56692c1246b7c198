// DEVICENAME and the control FIFO's lines, read without a reader.
#include "pcsc/device_name.h"

#include <gtest/gtest.h>

#include "oxlet3/reader.h"
#include "pcsc/sim_control.h"

namespace {

TEST(DeviceName, PortAndOptionsAreTakenApart) {
    // Fields a case leaves out take these defaults, so invalid cases set only text and valid.
    const struct {
        const char* text;
        bool valid;
        bool simulated = false;
        const char* card = "";
        const char* device = "";
        const char* control = "";
        bool events = false;
    } cases[] = {
        {"sim:t1", true, true, "t1", "", "", true},
        {"sim:none:control=/run/x:presence=poll", true, true, "none", "", "/run/x", false},
        {"/dev/ttyUSB0:presence=events", true, false, "t1", "/dev/ttyUSB0", "", true},
        {"/dev/ttyS0", true, false, "t1", "/dev/ttyS0", "", true},
        {"sim", false},
        {"sim:", false},
        {"sim:t9", false},
        {"sim:t1:control=", false},
        {"sim:t1:presence=sometimes", false},
        {"/dev/ttyS0:control=/x", false},
        {"COM1", false},
    };
    for (const auto& c : cases) {
        std::string error;
        auto name = ParseDeviceName(c.text, &error);
        // ASSERT stops the loop at the first validity mismatch, because dereferencing an empty
        // name below would be invalid.
        ASSERT_EQ(name.has_value(), c.valid) << c.text << ": " << error;
        if (!c.valid) {
            // Every refusal must come with an error message.
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(name->port.simulated, c.simulated) << c.text;
        EXPECT_EQ(name->port.card, c.card) << c.text;
        EXPECT_EQ(name->port.devicePath, c.device) << c.text;
        EXPECT_EQ(name->controlPath, c.control) << c.text;
        EXPECT_EQ(name->eventPresence, c.events) << c.text;
    }
}

TEST(SimControlLine, ScriptsWithOrWithoutTimesApplyAndOthersAreIgnored) {
    auto line = std::make_shared<oxl::sim::Line>();
    oxl::sim::Oxlet3Reader model(line, nullptr);
    const struct {
        const char* text;
        bool applied;
    } cases[] = {
        {"insert:t0", true}, {"remove,insert@0.01", true}, {"unplug", true},        {"plug", true},
        {"eject", false},    {"insert:t9", false},         {"remove@never", false},
    };
    // Apply reports whether the line was accepted. Events may be joined by commas and may carry an
    // @time. An unknown word, card or time is refused.
    for (const auto& c : cases) EXPECT_EQ(SimControl::Apply(c.text, &model), c.applied) << c.text;
}

}  // namespace
