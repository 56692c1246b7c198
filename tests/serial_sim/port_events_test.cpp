// The event mask and the wait on it, as card tracking uses them.
#include <gtest/gtest.h>

#include "port_fixture.h"

namespace {

// SetMask asserts that the mask is taken. PendingWait sends WAIT_ON_MASK as a driver above would,
// with room for one ULONG, and expects it to stay pending; its caller ends or cancels it.
class PortEventsTest : public PortTest {
protected:
    void SetMask(ULONG mask) { ASSERT_EQ(Set(IOCTL_SERIAL_SET_WAIT_MASK, mask), STATUS_SUCCESS); }
    std::unique_ptr<PortRequest> PendingWait() {
        auto wait = PortRequest::Control(Device(), IOCTL_SERIAL_WAIT_ON_MASK, {}, sizeof(ULONG));
        EXPECT_EQ(wait->Send(), STATUS_PENDING);
        return wait;
    }
};

TEST_F(PortEventsTest, AWaitEndsWithTheEventsThatCame) {
    // Each case sets a mask, keeps a wait pending, then runs act on the line, and expects the wait
    // to complete with exactly the events field.
    struct Case {
        const char* name;
        ULONG mask;
        std::function<void(oxl::sim::Line&)> act;
        ULONG events;
    };
    const UCHAR flag = 0x7E;
    const Case cases[] = {
        {"CTS", SERIAL_EV_CTS | SERIAL_EV_DSR, [](oxl::sim::Line& l) { l.SetCts(true); }, SERIAL_EV_CTS},
        {"DSR", SERIAL_EV_CTS | SERIAL_EV_DSR, [](oxl::sim::Line& l) { l.SetDsr(true); }, SERIAL_EV_DSR},
        {"a byte", SERIAL_EV_RXCHAR, [](oxl::sim::Line& l) { l.Send(oxl::sim::Side::Device, std::vector<UCHAR>{1}, oxl::sim::Now()); },
         SERIAL_EV_RXCHAR},
        {"the event character", SERIAL_EV_RXFLAG,
         [&](oxl::sim::Line& l) { l.Send(oxl::sim::Side::Device, std::span(&flag, 1), oxl::sim::Now()); },
         SERIAL_EV_RXFLAG},
    };
    // The event character is set once, before the loop, so the RXFLAG case fires when the device
    // sends `flag`.
    SERIAL_CHARS chars{};
    chars.EventChar = flag;
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_CHARS, chars), STATUS_SUCCESS);
    for (const Case& c : cases) {
        SetMask(c.mask);
        auto wait = PendingWait();
        // The 20 ms check shows the wait is really pending before act, so the completion can only
        // come from act.
        EXPECT_FALSE(wait->Wait(20)) << c.name;
        c.act(*line_);
        ASSERT_TRUE(wait->Wait(2000)) << c.name;
        EXPECT_EQ(wait->Status(), STATUS_SUCCESS) << c.name;
        EXPECT_EQ(wait->Information(), sizeof(ULONG)) << c.name;
        EXPECT_EQ(wait->Events(), c.events) << c.name;
        // The wait is completed at DISPATCH_LEVEL, as recorded by the request's completion
        // routine.
        EXPECT_EQ(wait->CompletionIrql(), DISPATCH_LEVEL) << c.name;
    }
}

// The CTS change is settled before the check, so a wait that ignored the mask would already have
// ended.
TEST_F(PortEventsTest, EventsOutsideTheMaskAreNotReported) {
    SetMask(SERIAL_EV_DSR);
    auto wait = PendingWait();
    line_->SetCts(true);
    line_->Settle();
    EXPECT_FALSE(wait->Wait(20));
    line_->SetDsr(true);
    ASSERT_TRUE(wait->Wait(2000));
    EXPECT_EQ(wait->Events(), SERIAL_EV_DSR);
}

// Events that came before any wait are held. A wait issued afterwards completes at once with them,
// and that consumes them.
TEST_F(PortEventsTest, EventsBeforeTheWaitEndItAtOnce) {
    SetMask(SERIAL_EV_CTS | SERIAL_EV_DSR);
    line_->SetCts(true);
    line_->SetDsr(true);
    line_->Settle();
    ULONG events = 0;
    ASSERT_EQ(Control(IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof events), STATUS_SUCCESS);
    EXPECT_EQ(events, SERIAL_EV_CTS | SERIAL_EV_DSR);
    // Taken: the next wait waits.
    auto wait = PendingWait();
    EXPECT_FALSE(wait->Wait(20));
    EXPECT_TRUE(wait->Cancel());
}

// Setting a new mask, whether 0 or a subset of the old one, ends the pending wait with
// STATUS_SUCCESS and zero events.
TEST_F(PortEventsTest, ChangingTheMaskEndsAPendingWaitWithNoEvents) {
    for (ULONG newMask : {ULONG{0}, ULONG{SERIAL_EV_CTS}}) {
        SetMask(SERIAL_EV_CTS | SERIAL_EV_DSR);
        auto wait = PendingWait();
        SetMask(newMask);
        ASSERT_TRUE(wait->Wait(2000)) << newMask;
        EXPECT_EQ(wait->Status(), STATUS_SUCCESS);
        EXPECT_EQ(wait->Events(), 0u);
    }
}

// The CTS event collected under the first mask is dropped when the mask is set again, even to the
// same value, so the new wait stays pending.
TEST_F(PortEventsTest, ChangingTheMaskForgetsCollectedEvents) {
    SetMask(SERIAL_EV_CTS);
    line_->SetCts(true);
    line_->Settle();
    SetMask(SERIAL_EV_CTS);
    auto wait = PendingWait();
    EXPECT_FALSE(wait->Wait(20));
    EXPECT_TRUE(wait->Cancel());
}

// With no mask set since SetUp, a wait is refused. A 2-byte output is too small for the ULONG
// result, and a second wait while one is pending is refused, after which the pending one is
// cancelled.
TEST_F(PortEventsTest, RefusedWaits) {
    ULONG events = 0;
    EXPECT_EQ(Control(IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof events),
              STATUS_INVALID_PARAMETER)
        << "no mask";
    SetMask(SERIAL_EV_CTS);
    EXPECT_EQ(Control(IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, 2), STATUS_BUFFER_TOO_SMALL);
    auto wait = PendingWait();
    EXPECT_EQ(Control(IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof events),
              STATUS_INVALID_PARAMETER)
        << "a second wait";
    EXPECT_TRUE(wait->Cancel());
    ASSERT_TRUE(wait->Wait(2000));
    EXPECT_EQ(wait->Status(), STATUS_CANCELLED);
}

}  // namespace
