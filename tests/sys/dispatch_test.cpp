// Requests from a client: one handle at a time, the pause gate, the remove lock, the pending
// card-change notification and the vendor request.
#include <atomic>
#include <thread>

#include "reader_fixture.h"

namespace {

using nt::hosted::ClientHandle;

// Helpers that reach into the reader's device extension, each read taken under the lock named in
// it, so a test can see the driver's request gate, its card-change IRP and its library lock.
class Dispatch : public ReaderTest {
protected:
    // Holds the library's reader lock, so that device-control requests stay in progress.
    void HoldReaderLock(size_t index) {
        // Waiting on the ReaderLock event takes the lock. Each call must be paired with
        // ReleaseReaderLock, or requests sent meanwhile never finish and the test hangs.
        KeWaitForSingleObject(&Extension(index)->SmartcardExtension.OsData->ReaderLock, Executive,
                              KernelMode, FALSE, nullptr);
    }
    void ReleaseReaderLock(size_t index) {
        // Signalling the event hands the lock back, and the held requests go on.
        KeSetEvent(&Extension(index)->SmartcardExtension.OsData->ReaderLock, IO_NO_INCREMENT, FALSE);
    }
    // In these tests the counter reads -1 while the reader is paused by a query-stop, 0 when idle,
    // and the number of requests in progress otherwise (2 in QueryStopIsRefusedWhileRequestsRun).
    LONG ActiveRequests(size_t index) {
        KIRQL irql;
        KeAcquireSpinLock(&Extension(index)->GateLock, &irql);
        LONG active = Extension(index)->ActiveRequests;
        KeReleaseSpinLock(&Extension(index)->GateLock, irql);
        return active;
    }
    // The stored card-change IRP, read under the system cancel spin lock. Tests expect it non-null
    // while a wait is pending and null once that wait was completed or cancelled.
    PIRP NotificationIrp(size_t index) {
        KIRQL irql;
        IoAcquireCancelSpinLock(&irql);
        PIRP irp = Extension(index)->SmartcardExtension.OsData->NotificationIrp;
        IoReleaseCancelSpinLock(irql);
        return irp;
    }
};

// A second open is refused with STATUS_UNSUCCESSFUL while the first handle is open. After the
// first closes, opening works again.
TEST_F(Dispatch, OneHandleAtATime) {
    size_t index = StartedReader();
    auto first = Open(index);
    ASSERT_NE(first, nullptr);
    auto second = Open(index, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(second, nullptr);

    UCHAR reply[4];
    ULONG returned = 0;
    // A vendor request shows that the refused open left the first handle working.
    EXPECT_EQ(first->DeviceControl(SCARD_CTL_CODE(2048), nullptr, 0, reply, 4, &returned),
              STATUS_SUCCESS);

    EXPECT_EQ(first->Close(), STATUS_SUCCESS);
    auto third = Open(index);
    EXPECT_NE(third, nullptr);
}

// One output-buffer size (room), with the status and returned byte count it should get.
struct VendorCase {
    ULONG room;
    NTSTATUS status;
    ULONG information;
};

TEST_F(Dispatch, VendorRequestAnswersItsFourBytes) {
    size_t index = StartedReader();
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    // Four bytes or more succeed with exactly 4 returned. Fewer fail with STATUS_BUFFER_TOO_SMALL
    // and 0 returned, including a zero-size request with no buffer.
    const VendorCase cases[] = {
        {4, STATUS_SUCCESS, 4},
        {16, STATUS_SUCCESS, 4},
        {3, STATUS_BUFFER_TOO_SMALL, 0},
        {0, STATUS_BUFFER_TOO_SMALL, 0},
    };
    const UCHAR input[] = {0xDE, 0xAD};
    // The lowest vendor code, the next one, and 4095, the largest function number the 12-bit
    // function field of a control code can hold.
    for (ULONG function : {2048u, 2049u, 4095u}) {
        for (const VendorCase& c : cases) {
            // One byte larger than the room and filled with 0xEE, so a byte past the answer that
            // is still 0xEE shows nothing was written beyond it. For room 16 the buffer is 17
            // bytes and only the first 4 change.
            std::vector<UCHAR> reply(c.room + 1, 0xEE);
            // Starts at 99, so a pass shows a value was stored, not left as it was.
            ULONG returned = 99;
            EXPECT_EQ(handle->DeviceControl(SCARD_CTL_CODE(function), input, sizeof input,
                                            c.room ? reply.data() : nullptr, c.room, &returned),
                      c.status)
                << function << " room " << c.room;
            EXPECT_EQ(returned, c.information);
            if (c.status == STATUS_SUCCESS) {
                // The four reply bytes, which do not depend on the DE AD input, followed by the
                // untouched 0xEE sentinel.
                EXPECT_EQ(std::vector<UCHAR>(reply.begin(), reply.begin() + 5),
                          (std::vector<UCHAR>{0x12, 0x34, 0xAB, 0xCD, 0xEE}));
            }
        }
    }
    // Below the vendor range, unknown codes are refused.
    ULONG returned;
    UCHAR reply[4];
    // Code 2047 sits just below the vendor range tried above.
    EXPECT_EQ(handle->DeviceControl(SCARD_CTL_CODE(2047), nullptr, 0, reply, 4, &returned),
              STATUS_INVALID_DEVICE_REQUEST);
}

// A request that arrives while a query-stop has paused the reader is held, not refused. Cancelling
// the stop releases it.
TEST_F(Dispatch, RequestWhilePausedIsServedAfterCancelStop) {
    size_t index = StartedReader();
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(nt::hosted::QueryStopDevice(Pdo(index)), STATUS_SUCCESS);
    // -1 marks the gate as closed by the accepted query-stop.
    EXPECT_EQ(ActiveRequests(index), -1);

    // Sentinel value: if it is unchanged after the wait, nothing has answered the request.
    ULONG state = 0xFFFF;
    auto request = handle->DeviceControlAsync(IOCTL_SMARTCARD_GET_STATE, nullptr, 0, &state, 4);
    // Still held at the gate: the library has not answered it.
    EXPECT_FALSE(request->Wait(200));
    EXPECT_EQ(state, 0xFFFFu);

    // Cancelling the stop reopens the gate, so the held request reaches the library.
    ASSERT_EQ(nt::hosted::CancelStopDevice(Pdo(index)), STATUS_SUCCESS);
    ASSERT_TRUE(request->Wait(10000));
    EXPECT_EQ(request->Status(), STATUS_SUCCESS);
    // The dispatch call also returned success, not STATUS_PENDING.
    EXPECT_EQ(request->DispatchStatus(), STATUS_SUCCESS);
    EXPECT_EQ(state, SCARD_SWALLOWED);  // the card in the simulated reader
    // Back to 0, so the held request was counted and then let go.
    EXPECT_EQ(ActiveRequests(index), 0);
}

// A query-stop is refused with STATUS_DEVICE_BUSY while requests are in progress, and it leaves
// nothing paused.
TEST_F(Dispatch, QueryStopIsRefusedWhileRequestsRun) {
    size_t index = StartedReader();
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    // Taken before sending, so both requests enter the driver and stay there.
    HoldReaderLock(index);
    ULONG states[2];
    auto one = handle->DeviceControlAsync(IOCTL_SMARTCARD_GET_STATE, nullptr, 0, &states[0], 4);
    auto two = handle->DeviceControlAsync(IOCTL_SMARTCARD_GET_STATE, nullptr, 0, &states[1], 4);
    // The asynchronous sends enter on other threads, so poll for up to 1000 × 5 ms = 5 s until
    // both are counted.
    for (int i = 0; i < 1000 && ActiveRequests(index) != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ActiveRequests(index), 2);
    EXPECT_EQ(nt::hosted::QueryStopDevice(Pdo(index)), STATUS_DEVICE_BUSY);
    // Releasing the lock lets both requests finish, and the counter returns to 0.
    ReleaseReaderLock(index);
    EXPECT_EQ(one->DispatchStatus(), STATUS_SUCCESS);
    EXPECT_EQ(two->DispatchStatus(), STATUS_SUCCESS);
    EXPECT_EQ(ActiveRequests(index), 0);
    // Nothing was paused by the refused query: requests still go through.
    ULONG state;
    ULONG returned;
    // The refused query left the counter at 0, not -1, so this request is not held.
    EXPECT_EQ(handle->DeviceControl(IOCTL_SMARTCARD_GET_STATE, nullptr, 0, &state, 4, &returned),
              STATUS_SUCCESS);
}

// Cleanup on a handle that is still open cancels the pending card-change wait and clears the
// stored IRP.
TEST_F(Dispatch, CleanupCancelsThePendingNotification) {
    size_t index = StartedReader();
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    // A card is in: waiting for its removal stays pending.
    auto notification = handle->DeviceControlAsync(IOCTL_SMARTCARD_IS_ABSENT, nullptr, 0, nullptr, 0);
    EXPECT_EQ(notification->DispatchStatus(), STATUS_PENDING);
    EXPECT_FALSE(notification->Done());
    EXPECT_NE(NotificationIrp(index), nullptr);

    // Only one client may wait for a card change at a time.
    auto second = handle->DeviceControlAsync(IOCTL_SMARTCARD_IS_ABSENT, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(second->Wait(10000));
    EXPECT_EQ(second->Status(), STATUS_DEVICE_BUSY);

    // Expected to complete the stored wait as cancelled with no data and clear the pointer.
    EXPECT_EQ(handle->Cleanup(), STATUS_SUCCESS);
    ASSERT_TRUE(notification->Wait(10000));
    EXPECT_EQ(notification->Status(), STATUS_CANCELLED);
    EXPECT_EQ(notification->Information(), 0u);
    EXPECT_EQ(NotificationIrp(index), nullptr);
}

// A client cancel also clears the stored IRP, so a new wait is pending again instead of refused as
// busy.
TEST_F(Dispatch, CancelledNotificationLeavesNothingStored) {
    size_t index = StartedReader();
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    auto notification = handle->DeviceControlAsync(IOCTL_SMARTCARD_IS_ABSENT, nullptr, 0, nullptr, 0);
    ASSERT_EQ(notification->DispatchStatus(), STATUS_PENDING);
    EXPECT_TRUE(notification->Cancel());
    ASSERT_TRUE(notification->Wait(10000));
    EXPECT_EQ(notification->Status(), STATUS_CANCELLED);
    EXPECT_EQ(NotificationIrp(index), nullptr);
    // A new wait may be armed after it.
    auto again = handle->DeviceControlAsync(IOCTL_SMARTCARD_IS_ABSENT, nullptr, 0, nullptr, 0);
    ASSERT_EQ(again->DispatchStatus(), STATUS_PENDING);
    EXPECT_TRUE(again->Cancel());
    ASSERT_TRUE(again->Wait(10000));
}

// For each case the card is set in or out, GET_STATE is polled until it agrees, and then the
// presence or absence wait is sent. It should succeed at once when already true and stay pending
// otherwise.
TEST_F(Dispatch, PresenceAndAbsenceAnsweredAtOnceWhenAlreadyTrue) {
    size_t index = StartedReader();
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    // The model's change reaches the driver only later, so poll GET_STATE up to 1000 times, 5 ms
    // apart. The request's status is ignored and the state reset to 0 each try.
    auto stateBecomes = [&](ULONG wanted) {
        for (int i = 0; i < 1000; ++i) {
            ULONG state = 0;
            ULONG returned;
            handle->DeviceControl(IOCTL_SMARTCARD_GET_STATE, nullptr, 0, &state, 4, &returned);
            if (state == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    struct Case {
        bool cardIn;
        ULONG code;
        bool immediate;
    };
    // Runs in order: card out twice, then card in twice.
    const Case cases[] = {
        {false, IOCTL_SMARTCARD_IS_ABSENT, true},
        {false, IOCTL_SMARTCARD_IS_PRESENT, false},
        {true, IOCTL_SMARTCARD_IS_PRESENT, true},
        {true, IOCTL_SMARTCARD_IS_ABSENT, false},
    };
    for (const Case& c : cases) {
        if (c.cardIn) {
            Model(index).InsertCard(oxl::sim::MakeCard("t1"));
        } else {
            Model(index).RemoveCard();
        }
        ASSERT_TRUE(stateBecomes(c.cardIn ? SCARD_SWALLOWED : SCARD_ABSENT));
        auto request = handle->DeviceControlAsync(c.code, nullptr, 0, nullptr, 0);
        // On failure, prints whether the card was in.
        EXPECT_EQ(request->DispatchStatus(), c.immediate ? STATUS_SUCCESS : STATUS_PENDING)
            << c.cardIn;
        // A wait left pending would stay stored and make the next case's wait busy, so it is
        // cancelled.
        if (!c.immediate) {
            EXPECT_TRUE(request->Cancel());
        }
        ASSERT_TRUE(request->Wait(10000));
    }
}

// Once removal has begun, the open handle's requests and new opens get STATUS_DEVICE_REMOVED. The
// removal itself finishes only after the handle closes.
TEST_F(Dispatch, RequestsAfterRemovalBeganAreRefused) {
    size_t index = StartedReader();
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    auto notification = handle->DeviceControlAsync(IOCTL_SMARTCARD_IS_ABSENT, nullptr, 0, nullptr, 0);
    ASSERT_EQ(notification->DispatchStatus(), STATUS_PENDING);

    // Removal wakes the waiting client, then waits for its handle to close.
    std::atomic<bool> removed{false};
    // On its own thread because RemoveDevice blocks until the open handle closes. `removed`
    // records when it returned.
    std::thread remover([&] {
        nt::hosted::SurpriseRemoveDevice(Pdo(index));
        nt::hosted::RemoveDevice(Pdo(index));
        removed = true;
    });
    // Removal completes the wait with success rather than cancelling it.
    ASSERT_TRUE(notification->Wait(10000));
    EXPECT_EQ(notification->Status(), STATUS_SUCCESS);
    // The remover thread sets RemoveLock.Removed concurrently, so read it through atomic_ref and
    // poll for up to 1000 × 2 ms.
    for (int i = 0; i < 1000 && !std::atomic_ref<BOOLEAN>(
                                    Extension(index)->SmartcardExtension.OsData->RemoveLock.Removed)
                                    .load();
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ULONG state;
    ULONG returned;
    EXPECT_EQ(handle->DeviceControl(IOCTL_SMARTCARD_GET_STATE, nullptr, 0, &state, 4, &returned),
              STATUS_DEVICE_REMOVED);
    std::unique_ptr<ClientHandle> late;
    EXPECT_EQ(ClientHandle::OpenDevice(Pdo(index), &late), STATUS_DEVICE_REMOVED);
    // RemoveDevice is still blocked, since the handle is still open.
    EXPECT_FALSE(removed.load());

    // Closing the last handle lets RemoveDevice return. The join then shows the flag set and the
    // reader detached from the port.
    handle->Close();
    remover.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(Pdo(index)->AttachedDevice, nullptr);
}

}  // namespace
