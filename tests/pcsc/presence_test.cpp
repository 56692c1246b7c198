// Presence as pcscd's event thread sees it: the polling function wakes at an insertion or a
// removal, ends at its time limit or when stopped, and the reader's loss and a card pulled
// during an exchange come back as IFD_NO_SUCH_DEVICE and IFD_ICC_NOT_PRESENT.
#include <chrono>
#include <future>

#include "handler_fixture.h"

namespace {

using namespace std::chrono_literals;

// A hang guard only: a wait that has to wake does so long before it.
constexpr auto kHang = 20s;

// Fixture whose Wait runs the handler's polling function on a thread of its own, so a test can
// check whether the poll has returned and with what code.
class Presence : public HandlerTest {
  protected:
    // Fetches the poll-with-time-limit function through PollingFunction and starts it under
    // std::launch::async, so the poll begins at once on a new thread. The future becomes ready
    // when the poll returns. The tests pass -1 where the wait should end only on an event or a
    // stop.
    std::future<RESPONSECODE> Wait(DWORD lun, int timeoutMs) {
        WaitFunction wait = PollingFunction<WaitFunction>(lun, TAG_IFD_POLLING_THREAD_WITH_TIMEOUT);
        return std::async(std::launch::async,
                          [wait, lun, timeoutMs] { return wait(lun, timeoutMs); });
    }
};

// Each step starts a wait, plays one event, then needs IFD_SUCCESS and the new presence. The steps
// run insert, remove, insert, so a second insertion after a removal must wake the wait too.
TEST_F(Presence, TheWaitWakesAtInsertionAndRemoval) {
    ASSERT_EQ(Open(0, SimWithControl("none")), IFD_SUCCESS);
    EXPECT_EQ(ifd_.presence(0), IFD_ICC_NOT_PRESENT);
    const struct {
        const char* event;
        RESPONSECODE after;
    } steps[] = {{"insert:t0", IFD_ICC_PRESENT},
                 {"remove", IFD_ICC_NOT_PRESENT},
                 {"insert", IFD_ICC_PRESENT}};
    for (const auto& step : steps) {
        auto woken = Wait(0, -1);
        // If the future is ready after 100 ms with no event played, the poll returned without any
        // change.
        EXPECT_EQ(woken.wait_for(100ms), std::future_status::timeout) << "woke with no event";
        Play(step.event);
        // kHang only keeps a broken wait from hanging the test; a working wait returns long before
        // it.
        ASSERT_EQ(woken.wait_for(kHang), std::future_status::ready) << step.event;
        EXPECT_EQ(woken.get(), IFD_SUCCESS);
        EXPECT_EQ(ifd_.presence(0), step.after) << step.event;
    }
}

TEST_F(Presence, AChangeBeforeTheWaitBeganEndsItAtOnce) {
    ASSERT_EQ(Open(0, SimWithControl("t1")), IFD_SUCCESS);
    EXPECT_EQ(ifd_.presence(0), IFD_ICC_PRESENT);
    Play("remove");
    // pcscd has not been told yet: the wait must not sleep through the removal.
    auto woken = Wait(0, -1);
    // The removal was played before the wait began, so only a wait that compares against the state
    // pcscd last saw can return here.
    ASSERT_EQ(woken.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(woken.get(), IFD_SUCCESS);
    EXPECT_EQ(ifd_.presence(0), IFD_ICC_NOT_PRESENT);
}

// Three ways a wait ends with no card change: its own 150 ms limit, the stop function, and a Close
// of its reader from another thread.
TEST_F(Presence, TheWaitEndsAtItsLimitOrWhenStoppedAndCloseNeverHangs) {
    ASSERT_EQ(Open(0, SimWithControl("t1")), IFD_SUCCESS);
    ASSERT_EQ(ifd_.presence(0), IFD_ICC_PRESENT);
    // The card stays in, so the poll ends at its limit. That still returns IFD_SUCCESS and leaves
    // presence unchanged: a timed-out poll is not an error.
    auto limited = Wait(0, 150);
    ASSERT_EQ(limited.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(limited.get(), IFD_SUCCESS);
    EXPECT_EQ(ifd_.presence(0), IFD_ICC_PRESENT);

    auto stopped = Wait(0, -1);
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
    // The stop function is fetched with TAG_IFD_STOP_POLLING_THREAD and called while the unlimited
    // wait on lun 0 is still pending.
    StopFunction stop = PollingFunction<StopFunction>(0, TAG_IFD_STOP_POLLING_THREAD);
    EXPECT_EQ(stop(0), IFD_SUCCESS);
    ASSERT_EQ(stopped.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(stopped.get(), IFD_SUCCESS);

    // A second reader on lun 1, opened with no card, gets a wait that is still pending when Close
    // is called.
    ASSERT_EQ(Open(1, "sim:none"), IFD_SUCCESS);
    auto closing = Wait(1, -1);
    EXPECT_EQ(closing.wait_for(100ms), std::future_status::timeout);
    // Close runs under async, so a Close that blocks on the pending poll shows up as a timeout
    // after kHang instead of hanging the whole test.
    auto closed = std::async(std::launch::async, [this] { return Close(1); });
    ASSERT_EQ(closed.wait_for(kHang), std::future_status::ready) << "close hung on a waiting poll";
    EXPECT_EQ(closed.get(), IFD_SUCCESS);
    ASSERT_EQ(closing.wait_for(kHang), std::future_status::ready);
    RESPONSECODE last = closing.get();
    // The poll interrupted by the close may report either a normal end or the lost device.
    EXPECT_TRUE(last == IFD_SUCCESS || last == IFD_NO_SUCH_DEVICE) << last;
}

// After the unplug, the pending poll, presence, power-up, transmit, capability and a new poll all
// give IFD_NO_SUCH_DEVICE. Close still succeeds.
TEST_F(Presence, AnUnpluggedReaderIsNoSuchDeviceEverywhere) {
    ASSERT_EQ(Open(0, SimWithControl("t1")), IFD_SUCCESS);
    Bytes atr, answer;
    ASSERT_EQ(PowerUp(0, &atr), IFD_SUCCESS);
    ASSERT_EQ(ifd_.presence(0), IFD_ICC_PRESENT);
    auto woken = Wait(0, -1);
    Play("unplug");
    ASSERT_EQ(woken.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(woken.get(), IFD_NO_SUCH_DEVICE);
    EXPECT_EQ(ifd_.presence(0), IFD_NO_SUCH_DEVICE);
    EXPECT_EQ(PowerUp(0, &atr), IFD_NO_SUCH_DEVICE);
    EXPECT_EQ(Transmit(0, 1, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x2F, 0x00}, &answer),
              IFD_NO_SUCH_DEVICE);
    EXPECT_EQ(Capability(0, SCARD_ATTR_VENDOR_NAME, &answer), IFD_NO_SUCH_DEVICE);
    // get() blocks until this fresh poll returns. It must report the lost reader rather than run
    // out its 1000 ms limit.
    EXPECT_EQ(Wait(0, 1000).get(), IFD_NO_SUCH_DEVICE);
    EXPECT_EQ(Close(0), IFD_SUCCESS);
}

// A thread removes the card 50 ms in while this thread keeps exchanging. The exchange in progress
// at the removal must fail with IFD_ICC_NOT_PRESENT.
TEST_F(Presence, ACardPulledDuringExchangesIsNotPresent) {
    ASSERT_EQ(Open(0, SimWithControl("t1")), IFD_SUCCESS);
    Bytes atr, answer;
    ASSERT_EQ(PowerUp(0, &atr), IFD_SUCCESS);
    ASSERT_EQ(ifd_.setProtocol(0, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_SUCCESS);
    // Long answers (1024 bytes, chained blocks) keep the card busy when the removal comes.
    const Bytes testData = {0x80, 0xCE, 0x04, 0x00, 0x00};
    auto pull = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(50ms);
        Play("remove");
    });
    RESPONSECODE rc = IFD_SUCCESS;
    // The loop stops at the first code other than IFD_SUCCESS. rc is then that failing code, or
    // IFD_SUCCESS if all 2000 exchanges went through.
    for (int i = 0; i < 2000 && rc == IFD_SUCCESS; ++i)
        rc = Transmit(0, 1, testData, &answer, 1100);
    // Joining the pull thread makes sure the removal has been played before the checks below.
    pull.get();
    EXPECT_EQ(rc, IFD_ICC_NOT_PRESENT);
    // The exchange that failed must leave no partial answer behind.
    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(ifd_.presence(0), IFD_ICC_NOT_PRESENT);
}

}  // namespace
