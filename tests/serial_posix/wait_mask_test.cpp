// The wait mask and wait-on-mask, driven by a line source the test controls (a pty has no
// modem lines). The last tests race completion against cancellation and mask changes.
#include <condition_variable>
#include <mutex>

#include "port_fixture.h"

namespace {

using serial::posix::ModemLines;
using serial::posix::ModemLineState;

// The lines the test sets; shared by every source the port makes.
struct LineControl {
    // The one mutex guards every LineControl field and also each FakeLines' stopped_ flag, so a
    // single condition variable wakes waiters for a line change, a failure and a stop alike.
    std::mutex lock;
    std::condition_variable changed;
    ModemLineState state{};
    // generation counts Set calls, so a source notices a change even when the new status equals
    // the old one: calling Set(kCardIn) twice still moves generation from 1 to 2.
    unsigned generation = 0;
    // Nothing shown ever clears failure, so once Fail is called every later Read and WaitForChange
    // returns that status.
    NTSTATUS failure = STATUS_SUCCESS;

    // Set replaces the whole status word and wakes every waiter, whether or not any bit moved.
    void Set(ULONG status) {
        std::lock_guard guard(lock);
        state.status = status;
        ++generation;
        changed.notify_all();
    }
    // Fail leaves generation alone; WaitForChange's predicate tests failure directly, so waiters
    // still wake.
    void Fail(NTSTATUS status) {
        std::lock_guard guard(lock);
        failure = status;
        changed.notify_all();
    }
};

// Every source the port makes shares one LineControl, but each keeps its own seen_ and stopped_.
class FakeLines final : public ModemLines {
public:
    // seen_ starts at the current generation, so Set calls made before this source existed, such
    // as the one in Options, are not reported as changes.
    explicit FakeLines(std::shared_ptr<LineControl> control) : control_(std::move(control)) {
        seen_ = control_->generation;
    }
    NTSTATUS Read(ModemLineState* state) override {
        std::lock_guard guard(control_->lock);
        // A failure takes precedence over the stored state; *state is left untouched in that case.
        if (!NT_SUCCESS(control_->failure)) return control_->failure;
        *state = control_->state;
        return STATUS_SUCCESS;
    }
    // Stop is checked before failure, and failure before a change. Several Set calls between two
    // waits are consumed as one wake, because seen_ jumps straight to the latest generation.
    NTSTATUS WaitForChange() override {
        std::unique_lock guard(control_->lock);
        control_->changed.wait(guard, [&] {
            return stopped_ || control_->generation != seen_ || !NT_SUCCESS(control_->failure);
        });
        if (stopped_) return STATUS_CANCELLED;
        if (!NT_SUCCESS(control_->failure)) return control_->failure;
        seen_ = control_->generation;
        return STATUS_SUCCESS;
    }
    // The flag is set under the shared lock so that a waiter cannot test its predicate, miss this
    // notify and then sleep.
    void Stop() override {
        std::lock_guard guard(control_->lock);
        stopped_ = true;
        control_->changed.notify_all();
    }

private:
    std::shared_ptr<LineControl> control_;
    unsigned seen_;
    // stopped_ is never reset, so after Stop every WaitForChange on this source returns
    // STATUS_CANCELLED at once.
    bool stopped_ = false;  // under control_->lock
};

// kReaderMask arms both line events; kReaderThere is DSR alone and kCardIn is DSR with CTS, the
// two line levels the tests move between.
constexpr ULONG kReaderMask = SERIAL_EV_CTS | SERIAL_EV_DSR;
constexpr ULONG kReaderThere = SERIAL_DSR_STATE;
constexpr ULONG kCardIn = SERIAL_DSR_STATE | SERIAL_CTS_STATE;

class WaitMaskTest : public PortTest {
protected:
    // This sets the starting level to kReaderThere. The factory ignores its int argument and
    // captures lines_ by value, so each FakeLines it returns shares ownership of the same control.
    serial::posix::PosixPortOptions Options() override {
        lines_->Set(kReaderThere);
        serial::posix::PosixPortOptions options;
        options.modemLines = [control = lines_](int) {
            return std::make_unique<FakeLines>(control);
        };
        return options;
    }
    // The mask travels as the ULONG input of the set-wait-mask request.
    NTSTATUS SetMask(ULONG mask) { return Set(IOCTL_SERIAL_SET_WAIT_MASK, mask); }
    // A wait-on-mask left with the port; `events` receives the result.
    std::unique_ptr<nt::hosted::PendingRequest> WaitOnMask(ULONG* events) {
        *events = 0xDEAD;
        // The output buffer is exactly one ULONG. The marker written just before this lets a test
        // spot an output the port never wrote.
        return handle_->DeviceControlAsync(IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, events,
                                           sizeof *events);
    }

    std::shared_ptr<LineControl> lines_ = std::make_shared<LineControl>();
};

TEST_F(WaitMaskTest, ModemStatusAndMaskReadBack) {
    ULONG status = 0;
    ASSERT_EQ(Get(IOCTL_SERIAL_GET_MODEMSTATUS, &status), STATUS_SUCCESS);
    EXPECT_EQ(status, kReaderThere);
    lines_->Set(kCardIn);
    ASSERT_EQ(Get(IOCTL_SERIAL_GET_MODEMSTATUS, &status), STATUS_SUCCESS);
    EXPECT_EQ(status, kCardIn);

    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    ULONG mask = 0;
    ASSERT_EQ(Get(IOCTL_SERIAL_GET_WAIT_MASK, &mask), STATUS_SUCCESS);
    EXPECT_EQ(mask, kReaderMask);
    // The port rejects an RXCHAR mask as unsupported and an unknown bit as invalid. Both refusals
    // leave the earlier mask in place, as the read-back below shows.
    EXPECT_EQ(SetMask(SERIAL_EV_RXCHAR | SERIAL_EV_CTS), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(SetMask(0x10000), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(Get(IOCTL_SERIAL_GET_WAIT_MASK, &mask), STATUS_SUCCESS);
    EXPECT_EQ(mask, kReaderMask);
}

// With DSR alone armed, raising CTS (DSR stays up) keeps the wait pending. Dropping DSR then ends
// it with exactly SERIAL_EV_DSR, even though CTS also rose.
TEST_F(WaitMaskTest, WaitCompletesWithTheMaskedEventsThatOccurred) {
    ASSERT_EQ(SetMask(SERIAL_EV_DSR), STATUS_SUCCESS);
    ULONG events;
    auto wait = WaitOnMask(&events);
    EXPECT_EQ(wait->DispatchStatus(), STATUS_PENDING);
    lines_->Set(kCardIn);  // CTS only: not in the mask
    EXPECT_FALSE(wait->Wait(200));
    lines_->Set(SERIAL_CTS_STATE);  // the reader is gone
    ASSERT_TRUE(wait->Wait(5000));
    EXPECT_EQ(wait->Status(), STATUS_SUCCESS);
    EXPECT_EQ(wait->Information(), sizeof(ULONG));
    EXPECT_EQ(events, SERIAL_EV_DSR);

    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    wait = WaitOnMask(&events);
    // From CTS-only to kCardIn only DSR moves, so with both events armed the result is DSR alone.
    lines_->Set(kCardIn);
    ASSERT_TRUE(wait->Wait(5000));
    EXPECT_EQ(wait->Status(), STATUS_SUCCESS);
    EXPECT_EQ(events, SERIAL_EV_DSR);  // DSR came back; CTS stayed up
}

// A change between two waits is not lost: the next wait takes it at once.
TEST_F(WaitMaskTest, ChangeBeforeTheWaitIsReportedAtOnce) {
    // The step from kReaderThere to kCardIn raises CTS before any wait is posted. The next wait
    // takes that stored event at once.
    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    lines_->Set(kCardIn);
    ULONG events;
    auto wait = WaitOnMask(&events);
    ASSERT_TRUE(wait->Wait(5000));
    EXPECT_EQ(wait->Status(), STATUS_SUCCESS);
    EXPECT_EQ(events, SERIAL_EV_CTS);
    // Reported once only.
    wait = WaitOnMask(&events);
    // Nothing has changed since the last report, so this wait stays pending, and Cancel reports
    // that it found it pending.
    EXPECT_FALSE(wait->Wait(200));
    EXPECT_TRUE(wait->Cancel());
    ASSERT_TRUE(wait->Wait(5000));
    EXPECT_EQ(wait->Status(), STATUS_CANCELLED);
}

TEST_F(WaitMaskTest, ClearingTheMaskEndsTheWaitWithNoEvents) {
    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    ULONG events;
    auto wait = WaitOnMask(&events);
    EXPECT_FALSE(wait->Wait(100));
    // A new mask, here 0, ends the pending wait with success and zero events.
    ASSERT_EQ(SetMask(0), STATUS_SUCCESS);
    ASSERT_TRUE(wait->Wait(5000));
    EXPECT_EQ(wait->Status(), STATUS_SUCCESS);
    EXPECT_EQ(events, 0u);
    // With the mask at 0 a wait does not hang: it ends at once with no events.
    ULONG later;
    auto next = WaitOnMask(&later);
    ASSERT_TRUE(next->Wait(5000));
    EXPECT_EQ(next->Status(), STATUS_SUCCESS);
    EXPECT_EQ(later, 0u);
    // Changing a non-zero mask ends the wait the same way and forgets what was seen.
    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    auto changed = WaitOnMask(&events);
    EXPECT_FALSE(changed->Wait(100));
    // Changing to a different non-zero mask also ends the wait with zero events.
    ASSERT_EQ(SetMask(SERIAL_EV_CTS), STATUS_SUCCESS);
    ASSERT_TRUE(changed->Wait(5000));
    EXPECT_EQ(events, 0u);
}

TEST_F(WaitMaskTest, OneWaitAtATimeAndSmallBuffersRefused) {
    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    ULONG events;
    auto first = WaitOnMask(&events);
    EXPECT_EQ(first->DispatchStatus(), STATUS_PENDING);
    ULONG second;
    // While one wait is pending a second is refused with STATUS_INVALID_PARAMETER, and an output
    // buffer smaller than a ULONG is refused with STATUS_BUFFER_TOO_SMALL. Neither refusal
    // disturbs the first wait.
    auto refused = WaitOnMask(&second);
    ASSERT_TRUE(refused->Wait(5000));
    EXPECT_EQ(refused->Status(), STATUS_INVALID_PARAMETER);
    UCHAR tiny[2];
    EXPECT_EQ(Control(IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, tiny, sizeof tiny),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_FALSE(first->Done());
    lines_->Set(kCardIn);
    ASSERT_TRUE(first->Wait(5000));
    EXPECT_EQ(events, SERIAL_EV_CTS);
}

TEST_F(WaitMaskTest, CleanupAndCloseEndThePendingWait) {
    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    ULONG events;
    auto wait = WaitOnMask(&events);
    EXPECT_FALSE(wait->Wait(100));
    // Cleanup cancels the pending wait but keeps the port held, so another open is denied until
    // the handle closes.
    ASSERT_EQ(handle_->Cleanup(), STATUS_SUCCESS);
    ASSERT_TRUE(wait->Wait(5000));
    EXPECT_EQ(wait->Status(), STATUS_CANCELLED);

    // Cleaned up but not closed: the port is still taken.
    std::unique_ptr<nt::hosted::ClientHandle> second;
    EXPECT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &second), STATUS_ACCESS_DENIED);
    handle_.reset();  // closes
    ASSERT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &handle_), STATUS_SUCCESS);
    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    wait = WaitOnMask(&events);
    EXPECT_FALSE(wait->Wait(100));
    // Closing also cancels a pending wait.
    EXPECT_EQ(handle_->Close(), STATUS_SUCCESS);
    ASSERT_TRUE(wait->Wait(5000));
    EXPECT_EQ(wait->Status(), STATUS_CANCELLED);
}

// An unplugged adapter fails its line reads: the wait and every later one report it.
TEST_F(WaitMaskTest, LineSourceFailureEndsWaits) {
    // The pending wait takes the line source's failure status. Later waits, mask changes and
    // modem-status reads return it at once.
    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    ULONG events;
    auto wait = WaitOnMask(&events);
    EXPECT_FALSE(wait->Wait(100));
    lines_->Fail(STATUS_DEVICE_NOT_CONNECTED);
    ASSERT_TRUE(wait->Wait(5000));
    EXPECT_EQ(wait->Status(), STATUS_DEVICE_NOT_CONNECTED);
    auto later = WaitOnMask(&events);
    ASSERT_TRUE(later->Wait(5000));
    EXPECT_EQ(later->Status(), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(SetMask(kReaderMask), STATUS_DEVICE_NOT_CONNECTED);
    ULONG status;
    EXPECT_EQ(Get(IOCTL_SERIAL_GET_MODEMSTATUS, &status), STATUS_DEVICE_NOT_CONNECTED);
}

// The tracking loop of a reader driver: the completion routine runs in the port's context.
struct Tracking {
    // The completion routine signals done so the test thread can wait on the IRP's completion.
    KEVENT done;
    ULONG events = 0;
    // The routine writes irql, to check the level the port completes at.
    KIRQL irql = PASSIVE_LEVEL;
    NTSTATUS status = STATUS_PENDING;
};

NTSTATUS TrackingDone(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* tracking = static_cast<Tracking*>(context);
    tracking->irql = KeGetCurrentIrql();
    tracking->status = irp->IoStatus.Status;
    KeSetEvent(&tracking->done, IO_NO_INCREMENT, FALSE);
    // STATUS_MORE_PROCESSING_REQUIRED stops the I/O manager from finishing the IRP, so it stays
    // with the test, which frees it with IoFreeIrp.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

TEST_F(WaitMaskTest, MonitorCompletesAtDispatchLevel) {
    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    Tracking tracking;
    KeInitializeEvent(&tracking.done, NotificationEvent, FALSE);
    // The IRP is built by hand with the device's stack size. Its system buffer is tracking.events,
    // sized for the single ULONG result. The routine runs on success, error and cancel.
    PIRP irp = IoAllocateIrp(Device()->StackSize, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_SERIAL_WAIT_ON_MASK;
    next->Parameters.DeviceIoControl.OutputBufferLength = sizeof(ULONG);
    irp->AssociatedIrp.SystemBuffer = &tracking.events;
    IoSetCompletionRoutine(irp, TrackingDone, &tracking, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(Device(), irp), STATUS_PENDING);
    // Going from kReaderThere (DSR up, CTS down) to CTS alone moves both lines, so the events are
    // CTS|DSR.
    lines_->Set(SERIAL_CTS_STATE);  // the reader unplugged
    // A negative LARGE_INTEGER is a relative time in 100 ns units: 50,000,000 × 100 ns = 5 s.
    LARGE_INTEGER timeout{-50000000};
    ASSERT_EQ(KeWaitForSingleObject(&tracking.done, Executive, KernelMode, FALSE, &timeout),
              STATUS_SUCCESS);
    EXPECT_EQ(tracking.status, STATUS_SUCCESS);
    EXPECT_EQ(tracking.events, SERIAL_EV_CTS | SERIAL_EV_DSR);
    EXPECT_EQ(tracking.irql, DISPATCH_LEVEL);
    IoFreeIrp(irp);
}

// CONCURRENCY: a line change, a cancel and a mask change race for the same pending wait;
// exactly one of them ends it, and the verifier sees no double completion.
TEST_F(WaitMaskTest, CompletionRacesCancelAndMaskChange) {
    ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    ULONG level = kReaderThere;
    for (int round = 0; round < 200; ++round) {
        ULONG events;
        auto wait = WaitOnMask(&events);
        wait->DispatchStatus();
        // level starts at kReaderThere and flips only CTS each round, so every toggle is a CTS
        // change. A success carries CTS if the change won, or 0 if the even-round mask change won.
        level ^= SERIAL_CTS_STATE;
        std::thread toggler([&] { lines_->Set(level); });
        std::thread canceller([&] { wait->Cancel(); });
        std::thread masker([&] {
            if (round % 2 == 0) SetMask(kReaderMask);
        });
        toggler.join();
        canceller.join();
        masker.join();
        ASSERT_TRUE(wait->Wait(5000)) << round;
        NTSTATUS status = wait->Status();
        ASSERT_TRUE(status == STATUS_SUCCESS || status == STATUS_CANCELLED) << round;
        if (status == STATUS_SUCCESS) {
            EXPECT_TRUE(events == 0 || events == SERIAL_EV_CTS);
        }
        // Drop what the round left behind.
        ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
    }
}

// CONCURRENCY: closing the port while the monitor completes a wait.
TEST_F(WaitMaskTest, CloseRacesCompletion) {
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(SetMask(kReaderMask), STATUS_SUCCESS);
        ULONG events;
        auto wait = WaitOnMask(&events);
        wait->DispatchStatus();
        // Rounds alternate kCardIn and kReaderThere, so consecutive rounds differ in CTS.
        std::thread toggler([&] { lines_->Set(round % 2 == 0 ? kCardIn : kReaderThere); });
        EXPECT_EQ(handle_->Close(), STATUS_SUCCESS);
        toggler.join();
        ASSERT_TRUE(wait->Wait(5000)) << round;
        EXPECT_TRUE(wait->Status() == STATUS_SUCCESS || wait->Status() == STATUS_CANCELLED);
        // The request is dropped before the handle is reopened; the next round arms the mask again
        // on the new handle.
        wait.reset();
        ASSERT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &handle_), STATUS_SUCCESS);
    }
}

}  // namespace
