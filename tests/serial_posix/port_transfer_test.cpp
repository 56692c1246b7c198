// Reads and writes over a pseudo-terminal: data both ways, the time-out rules, purge. Times
// are checked as "not before" and "within a generous bound" only.
#include "port_fixture.h"

namespace {

using namespace std::chrono_literals;
using PortTransferTest = PortTest;

std::vector<UCHAR> Pattern(size_t length) {
    std::vector<UCHAR> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<UCHAR>(i * 7 + 3);
    return bytes;
}

TEST_F(PortTransferTest, DataBothWaysUnchanged) {
    // Every byte value, control characters included, passes untouched in raw mode.
    std::vector<UCHAR> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<UCHAR>(i);
    auto write = Write(all);
    ASSERT_TRUE(write->Wait(5000));
    EXPECT_EQ(write->Status(), STATUS_SUCCESS);
    EXPECT_EQ(write->Count(), 256u);
    EXPECT_EQ(pty_.Receive(256), all);

    ASSERT_EQ(SetTimeouts(0, 0, 5000), STATUS_SUCCESS);
    pty_.Send(all);
    auto read = Read(256);
    ASSERT_TRUE(read->Wait(10000));
    EXPECT_EQ(read->Status(), STATUS_SUCCESS);
    EXPECT_EQ(read->Data(), all);

    // The plain client read and write requests take the same path.
    ULONG count = 0;
    EXPECT_EQ(handle_->Write("ABC", 3, &count), STATUS_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(pty_.Receive(3), (std::vector<UCHAR>{'A', 'B', 'C'}));
    pty_.Send({'x', 'y'});
    char got[2] = {};
    EXPECT_EQ(handle_->Read(got, 2, &count), STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(got[1], 'y');
}

struct ReadCase {
    const char* name;
    SERIAL_TIMEOUTS timeouts;
    ULONG asked;
    std::vector<UCHAR> early;  // there before the read starts
    NTSTATUS status;
    ULONG count;
    std::chrono::milliseconds notBefore;
    std::chrono::milliseconds within;
};

TEST_F(PortTransferTest, ReadEndsAtCountOrTimeout) {
    const ReadCase cases[] = {
        {"count reached before the total", {0, 0, 5000, 0, 0}, 4, {1, 2, 3, 4},
         STATUS_SUCCESS, 4, 0ms, 2000ms},
        {"total constant, nothing comes", {0, 0, 200, 0, 0}, 5, {}, STATUS_TIMEOUT, 0, 200ms,
         2000ms},
        {"total multiplier x count + constant", {0, 100, 100, 0, 0}, 4, {}, STATUS_TIMEOUT, 0,
         500ms, 2500ms},
        {"interval after the bytes that came", {150, 0, 0, 0, 0}, 10, {7, 8, 9},
         STATUS_TIMEOUT, 3, 150ms, 2000ms},
        {"interval before the total", {100, 0, 5000, 0, 0}, 10, {5}, STATUS_TIMEOUT, 1, 100ms,
         2000ms},
        {"return at once with what is there", {0xFFFFFFFF, 0, 0, 0, 0}, 10, {1, 2},
         STATUS_SUCCESS, 2, 0ms, 1000ms},
        {"return at once with nothing", {0xFFFFFFFF, 0, 0, 0, 0}, 10, {}, STATUS_SUCCESS, 0, 0ms,
         1000ms},
        {"largest time-outs do not overflow", {0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, 2, {1, 2},
         STATUS_SUCCESS, 2, 0ms, 1000ms},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Set(IOCTL_SERIAL_PURGE, ULONG{SERIAL_PURGE_RXCLEAR}), STATUS_SUCCESS);
        ASSERT_EQ(Set(IOCTL_SERIAL_SET_TIMEOUTS, c.timeouts), STATUS_SUCCESS);
        if (!c.early.empty()) pty_.Send(c.early);
        std::this_thread::sleep_for(20ms);  // let the bytes cross the pty
        auto read = Read(c.asked);
        ASSERT_TRUE(read->Wait(10000));
        EXPECT_EQ(read->Status(), c.status);
        EXPECT_EQ(read->Count(), c.count);
        EXPECT_EQ(read->Data(), std::vector<UCHAR>(c.early.begin(), c.early.begin() + c.count));
        EXPECT_GE(read->Elapsed(), c.notBefore);
        EXPECT_LT(read->Elapsed(), c.within);
    }
}

// The total time-out runs from the start of the read: bytes trickling in do not restart it.
TEST_F(PortTransferTest, TotalTimeoutIsNotRestartedByArrivingBytes) {
    ASSERT_EQ(SetTimeouts(0, 0, 500), STATUS_SUCCESS);
    auto read = Read(10);
    std::thread sender([this, &read] {
        for (UCHAR i = 0; i < 10 && !read->Wait(0); ++i) {
            pty_.Send({i});
            std::this_thread::sleep_for(200ms);
        }
    });
    ASSERT_TRUE(read->Wait(10000));
    sender.join();
    EXPECT_EQ(read->Status(), STATUS_TIMEOUT);
    EXPECT_GE(read->Count(), 1u);
    EXPECT_LT(read->Count(), 10u);
    EXPECT_GE(read->Elapsed(), 500ms);
    EXPECT_LT(read->Elapsed(), 1500ms);  // a restarted total would run past all 10 bytes
}

TEST_F(PortTransferTest, AllZeroTimeoutsWaitForTheCount) {
    ASSERT_EQ(SetTimeouts(0, 0, 0), STATUS_SUCCESS);
    auto read = Read(3);
    EXPECT_FALSE(read->Wait(300));
    pty_.Send({1, 2});
    EXPECT_FALSE(read->Wait(300));
    pty_.Send({3});
    ASSERT_TRUE(read->Wait(5000));
    EXPECT_EQ(read->Status(), STATUS_SUCCESS);
    EXPECT_EQ(read->Data(), (std::vector<UCHAR>{1, 2, 3}));
    EXPECT_GE(read->Elapsed(), 600ms);
}

// Nobody drains the pty, so its buffer fills and the write stops at its time-out.
TEST_F(PortTransferTest, WriteTimesOutWithTheCountAccepted) {
    const ULONG size = 1 << 20;
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_TIMEOUTS, SERIAL_TIMEOUTS{0, 0, 0, 0, 300}), STATUS_SUCCESS);
    auto write = Write(Pattern(size));
    ASSERT_TRUE(write->Wait(10000));
    EXPECT_EQ(write->Status(), STATUS_TIMEOUT);
    EXPECT_GT(write->Count(), 0u);
    EXPECT_LT(write->Count(), size);
    EXPECT_GE(write->Elapsed(), 300ms);
    EXPECT_LT(write->Elapsed(), 3000ms);
}

TEST_F(PortTransferTest, PurgeEmptiesTheReceiveBuffer) {
    pty_.Send({1, 2, 3, 4});
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(Set(IOCTL_SERIAL_PURGE, ULONG{SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR}),
              STATUS_SUCCESS);
    ASSERT_EQ(SetTimeouts(0xFFFFFFFF, 0, 0), STATUS_SUCCESS);
    auto read = Read(4);
    ASSERT_TRUE(read->Wait(5000));
    EXPECT_EQ(read->Status(), STATUS_SUCCESS);
    EXPECT_EQ(read->Count(), 0u);
    for (ULONG mask : {0u, 0x10u, 0x8000000Cu}) {
        EXPECT_EQ(Set(IOCTL_SERIAL_PURGE, mask), STATUS_INVALID_PARAMETER) << mask;
    }
}

// Reads that would wait for ever still end: by a purge abort, by cancellation, by the close.
TEST_F(PortTransferTest, BlockedReadEndsOnAbortCancelOrClose) {
    ASSERT_EQ(SetTimeouts(0, 0, 0), STATUS_SUCCESS);
    auto aborted = Read(8);
    EXPECT_FALSE(aborted->Wait(100));
    ASSERT_EQ(Set(IOCTL_SERIAL_PURGE, ULONG{SERIAL_PURGE_RXABORT}), STATUS_SUCCESS);
    ASSERT_TRUE(aborted->Wait(5000));
    EXPECT_EQ(aborted->Status(), STATUS_CANCELLED);

    auto cancelled = Read(8);
    EXPECT_FALSE(cancelled->Wait(100));
    cancelled->Cancel();
    ASSERT_TRUE(cancelled->Wait(5000));
    EXPECT_EQ(cancelled->Status(), STATUS_CANCELLED);
    EXPECT_EQ(cancelled->Count(), 0u);

    auto closed = Read(8);
    EXPECT_FALSE(closed->Wait(100));
    EXPECT_EQ(handle_->Close(), STATUS_SUCCESS);
    ASSERT_TRUE(closed->Wait(5000));
    EXPECT_EQ(closed->Status(), STATUS_CANCELLED);

    // A port that is not open refuses transfers.
    auto refused = Read(1);
    ASSERT_TRUE(refused->Wait(5000));
    EXPECT_EQ(refused->Status(), STATUS_INVALID_DEVICE_STATE);
}

}  // namespace
