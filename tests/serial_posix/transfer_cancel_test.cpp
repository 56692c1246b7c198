// CONCURRENCY: a read's cancellation races the bytes that end it, and a write's cancellation
// races its completion; each request ends once, with one of the two outcomes.
#include "port_fixture.h"

namespace {

using TransferCancelTest = PortTest;

TEST_F(TransferCancelTest, ReadCancelRacesArrivingBytes) {
    ASSERT_EQ(SetTimeouts(0, 0, 0), STATUS_SUCCESS);
    for (int round = 0; round < 200; ++round) {
        auto read = Read(2);
        std::thread sender([&] { pty_.Send({0x3B, static_cast<UCHAR>(round)}); });
        std::thread canceller([&] { read->Cancel(); });
        sender.join();
        canceller.join();
        ASSERT_TRUE(read->Wait(5000)) << round;
        if (read->Status() == STATUS_SUCCESS) {
            EXPECT_EQ(read->Data(), (std::vector<UCHAR>{0x3B, static_cast<UCHAR>(round)}));
        } else {
            ASSERT_EQ(read->Status(), STATUS_CANCELLED) << round;
            ASSERT_EQ(Set(IOCTL_SERIAL_PURGE, ULONG{SERIAL_PURGE_RXCLEAR}), STATUS_SUCCESS);
        }
    }
}

TEST_F(TransferCancelTest, WriteCancelRacesCompletion) {
    for (int round = 0; round < 200; ++round) {
        auto write = Write({1, 2, 3, 4});
        std::thread canceller([&] { write->Cancel(); });
        canceller.join();
        ASSERT_TRUE(write->Wait(5000)) << round;
        NTSTATUS status = write->Status();
        ASSERT_TRUE(status == STATUS_SUCCESS || status == STATUS_CANCELLED) << round;
        if (round % 16 == 15) pty_.Receive(1 << 16, 50);  // keep the pty's buffer from filling
    }
}

}  // namespace
