// The card-change notification claimed from two sides at once: exactly one completes it.
// A second completion would be a verifier fault (and fail the test); a lost one would hang.
#include <thread>

#include "reader_fixture.h"

namespace {

constexpr int kRounds = 2000;

class NotificationRace : public ReaderTest {};

// A card is in the simulated reader, so a wait for its removal stays pending.

// Cancellation by the client against completion by the driver (here: at removal, which wakes
// the waiting client before it waits for the handle to close).
TEST_F(NotificationRace, CancelAgainstCompletionCompletesOnce) {
    for (int round = 0; round < kRounds; ++round) {
        size_t index = StartedReader();
        auto handle = Open(index);
        ASSERT_NE(handle, nullptr);
        auto notification =
            handle->DeviceControlAsync(IOCTL_SMARTCARD_IS_ABSENT, nullptr, 0, nullptr, 0);
        ASSERT_EQ(notification->DispatchStatus(), STATUS_PENDING);
        std::thread remover([&] { nt::hosted::RemoveDevice(Pdo(index)); });
        notification->Cancel();
        ASSERT_TRUE(notification->Wait(10000));
        NTSTATUS status = notification->Status();
        ASSERT_TRUE(status == STATUS_SUCCESS || status == STATUS_CANCELLED)
            << nt::hosted::StatusName(status);
        handle->Close();
        remover.join();
    }
}

// Cancellation by the client against the cancellation at cleanup.
TEST_F(NotificationRace, CancelAgainstCleanupCompletesOnce) {
    size_t index = StartedReader();
    for (int round = 0; round < kRounds; ++round) {
        auto handle = Open(index);
        ASSERT_NE(handle, nullptr);
        auto notification =
            handle->DeviceControlAsync(IOCTL_SMARTCARD_IS_ABSENT, nullptr, 0, nullptr, 0);
        ASSERT_EQ(notification->DispatchStatus(), STATUS_PENDING);
        std::thread canceller([&] { notification->Cancel(); });
        handle->Cleanup();
        canceller.join();
        ASSERT_TRUE(notification->Wait(10000));
        EXPECT_EQ(notification->Status(), STATUS_CANCELLED);
        handle->Close();
    }
}

}  // namespace
