// Completion from the line's thread racing cancellation and mask changes from others: every
// request ends exactly once (the verifier fails the test otherwise), with a status that
// matches what happened to it.
#include <gtest/gtest.h>

#include <thread>

#include "port_fixture.h"

namespace {

// The race tests here use 200 rounds, except the close test, which uses 50.
constexpr int kRounds = 200;

class PortCancelRaceTest : public PortTest {};

TEST_F(PortCancelRaceTest, ReadCompletionAgainstCancel) {
    ASSERT_EQ(SetTimeouts(0, 0, 0), STATUS_SUCCESS);
    for (int round = 0; round < kRounds; ++round) {
        auto read = PortRequest::Read(Device(), 1);
        ASSERT_EQ(read->Send(), STATUS_PENDING);
        // The byte and the cancel race. The purge afterwards drops a byte that arrived after the
        // cancel won, so it cannot satisfy the next round's read.
        std::thread sender([&] { DeviceSends({static_cast<UCHAR>(round)}); });
        read->Cancel();
        sender.join();
        ASSERT_TRUE(read->Wait(5000));
        if (read->Status() == STATUS_SUCCESS) {
            EXPECT_EQ(read->Data(), std::vector<UCHAR>{static_cast<UCHAR>(round)});
        } else {
            EXPECT_EQ(read->Status(), STATUS_CANCELLED);
        }
        line_->Settle();
        ASSERT_EQ(Set(IOCTL_SERIAL_PURGE, ULONG{SERIAL_PURGE_RXCLEAR}), STATUS_SUCCESS);
    }
}

TEST_F(PortCancelRaceTest, ReadTimeOutAgainstCancel) {
    ASSERT_EQ(SetTimeouts(0, 0, 1), STATUS_SUCCESS);
    for (int round = 0; round < kRounds; ++round) {
        auto read = PortRequest::Read(Device(), 4);
        ASSERT_EQ(read->Send(), STATUS_PENDING);
        // The sleep of 0, 0.5 or 1 ms lands the cancel before, near or after the 1 ms total
        // timeout. Either way no data is returned.
        std::this_thread::sleep_for(std::chrono::microseconds(round % 3 * 500));
        read->Cancel();
        ASSERT_TRUE(read->Wait(5000));
        EXPECT_TRUE(read->Status() == STATUS_TIMEOUT || read->Status() == STATUS_CANCELLED);
        EXPECT_EQ(read->Information(), 0u);
    }
}

TEST_F(PortCancelRaceTest, WaitCompletionAgainstCancelAndMaskChange) {
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(Set(IOCTL_SERIAL_SET_WAIT_MASK, ULONG{SERIAL_EV_CTS}), STATUS_SUCCESS);
        auto wait = PortRequest::Control(Device(), IOCTL_SERIAL_WAIT_ON_MASK, {}, sizeof(ULONG));
        ASSERT_EQ(wait->Send(), STATUS_PENDING);
        // The mask is re-armed at the start of each round. CTS is set true on even rounds and
        // false on odd ones, so each round moves it. A success may carry CTS, or 0 if the mask
        // change ended the wait first.
        std::thread lines([&] { line_->SetCts(round % 2 == 0); });
        std::thread mask([&] { Set(IOCTL_SERIAL_SET_WAIT_MASK, ULONG{SERIAL_EV_CTS}); });
        wait->Cancel();
        lines.join();
        mask.join();
        ASSERT_TRUE(wait->Wait(5000));
        if (wait->Status() == STATUS_SUCCESS) {
            EXPECT_TRUE(wait->Events() == SERIAL_EV_CTS || wait->Events() == 0) << wait->Events();
        } else {
            EXPECT_EQ(wait->Status(), STATUS_CANCELLED);
        }
        line_->Settle();
    }
}

TEST_F(PortCancelRaceTest, CloseAgainstArrivingBytes) {
    for (int round = 0; round < 50; ++round) {
        auto read = PortRequest::Read(Device(), 2);
        ASSERT_EQ(read->Send(), STATUS_PENDING);
        std::thread sender([&] { DeviceSends({1, 2}); });
        // Close races the two arriving bytes. A fresh handle is opened for each following round.
        handle_->Close();
        sender.join();
        ASSERT_TRUE(read->Wait(5000));
        EXPECT_TRUE(read->Status() == STATUS_SUCCESS || read->Status() == STATUS_CANCELLED);
        line_->Settle();
        ASSERT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &handle_), STATUS_SUCCESS);
    }
}

}  // namespace
