// Events computed from two readings of the modem lines, and the tty line word's mapping.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include "serial/modem_lines.h"
#include "serial/ntddser.h"

namespace {

using serial::posix::LineEvents;
using serial::posix::ModemLineState;

// One case: two readings of the lines and the event bits LineEvents must give for them. After the
// level bits, the reading holds counters, in the order the pulse cases use: CTS, DSR, ring,
// carrier.
struct EventCase {
    const char* name;
    ModemLineState before;
    ModemLineState after;
    ULONG events;
};

// A level change sets the event for that line. With no level change, a moved counter still sets
// it. For example, the CTS counter going from 4 to 6 gives SERIAL_EV_CTS. An unplug drops DSR and
// CTS together, so it gives both events.
TEST(LineEvents, LevelChangesAndCountedPulses) {
    const EventCase cases[] = {
        {"nothing changed", {SERIAL_CTS_STATE | SERIAL_DSR_STATE, 1, 1, 0, 0},
         {SERIAL_CTS_STATE | SERIAL_DSR_STATE, 1, 1, 0, 0}, 0},
        {"card inserted", {SERIAL_DSR_STATE}, {SERIAL_DSR_STATE | SERIAL_CTS_STATE}, SERIAL_EV_CTS},
        {"card removed", {SERIAL_DSR_STATE | SERIAL_CTS_STATE}, {SERIAL_DSR_STATE}, SERIAL_EV_CTS},
        {"reader unplugged", {SERIAL_DSR_STATE | SERIAL_CTS_STATE}, {0},
         SERIAL_EV_DSR | SERIAL_EV_CTS},
        {"ring and carrier", {0}, {SERIAL_RI_STATE | SERIAL_DCD_STATE},
         SERIAL_EV_RING | SERIAL_EV_RLSD},
        // Two transitions between readings leave the level as it was; the counter tells.
        {"CTS pulse", {SERIAL_DSR_STATE, 4, 1, 0, 0}, {SERIAL_DSR_STATE, 6, 1, 0, 0},
         SERIAL_EV_CTS},
        {"DSR pulse", {SERIAL_DSR_STATE, 0, 1, 0, 0}, {SERIAL_DSR_STATE, 0, 3, 0, 0},
         SERIAL_EV_DSR},
        {"ring pulse", {0, 0, 0, 7, 0}, {0, 0, 0, 8, 0}, SERIAL_EV_RING},
        {"carrier pulse", {0, 0, 0, 0, 2}, {0, 0, 0, 0, 4}, SERIAL_EV_RLSD},
    };
    // The case name goes into any failure message, so the failing row can be found.
    for (const EventCase& c : cases) {
        EXPECT_EQ(LineEvents(c.before, c.after), c.events) << c.name;
    }
}

// Each TIOCM input bit maps to its own SERIAL_*_STATE bit, and no bits map to zero.
TEST(ModemStatusFromTiocm, EachInputLineMapsToItsStateBit) {
    EXPECT_EQ(serial::posix::ModemStatusFromTiocm(0), 0u);
    EXPECT_EQ(serial::posix::ModemStatusFromTiocm(TIOCM_CTS), SERIAL_CTS_STATE);
    EXPECT_EQ(serial::posix::ModemStatusFromTiocm(TIOCM_DSR), SERIAL_DSR_STATE);
    EXPECT_EQ(serial::posix::ModemStatusFromTiocm(TIOCM_RNG), SERIAL_RI_STATE);
    EXPECT_EQ(serial::posix::ModemStatusFromTiocm(TIOCM_CD), SERIAL_DCD_STATE);
    // Output lines are not part of the modem status.
    EXPECT_EQ(serial::posix::ModemStatusFromTiocm(TIOCM_DTR | TIOCM_RTS | TIOCM_CTS),
              SERIAL_CTS_STATE);
}

}  // namespace
