// Request semantics the drivers rely on: completion up the stack, completion routines that
// take a request back, buffered and neither transfers, completion from another thread, and
// cancellation.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "kernel_fixture.h"
#include "nt/hosted/pnp.h"
#include "nt/wdm.h"

namespace {

// A two-level stack: an upper test driver over a lower one whose behaviour each test sets.
std::function<NTSTATUS(PDEVICE_OBJECT, PIRP)> gLower;
// Forwards to whatever gLower holds, so each test gives the lower device its own behaviour.
NTSTATUS LowerDispatch(PDEVICE_OBJECT device, PIRP irp) { return gLower(device, irp); }
NTSTATUS LowerEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = LowerDispatch;
    return STATUS_SUCCESS;
}
NTSTATUS UpperEntry(PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; }

// Each test gets the upper device attached above the lower one: one stack location per device, two
// in all.
class Requests : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        NTSTATUS status;
        PDRIVER_OBJECT lowerDriver = nt::hosted::LoadBuiltinDriver("lower", LowerEntry, nullptr, &status);
        PDRIVER_OBJECT upperDriver = nt::hosted::LoadBuiltinDriver("upper", UpperEntry, nullptr, &status);
        ASSERT_EQ(IoCreateDevice(lowerDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower_),
                  STATUS_SUCCESS);
        ASSERT_EQ(IoCreateDevice(upperDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &upper_),
                  STATUS_SUCCESS);
        // Attaching returns the device now directly below, here lower_, and sets the upper's
        // StackSize to one more than the lower's.
        ASSERT_EQ(IoAttachDeviceToDeviceStack(upper_, lower_), lower_);
        EXPECT_EQ(upper_->StackSize, 2);
    }
    void TearDown() override {
        // Detach first, then delete the upper device before the lower one it was attached to.
        IoDetachDevice(lower_);
        IoDeleteDevice(upper_);
        IoDeleteDevice(lower_);
        KernelTest::TearDown();
    }
    PDEVICE_OBJECT lower_ = nullptr;
    PDEVICE_OBJECT upper_ = nullptr;
};

// Two control codes that differ only in transfer method. Buffered passes one shared system buffer;
// neither passes the caller's pointers as they are.
constexpr ULONG kBuffered = CTL_CODE(FILE_DEVICE_UNKNOWN, 1, METHOD_BUFFERED, 0);
constexpr ULONG kNeither = CTL_CODE(FILE_DEVICE_UNKNOWN, 2, METHOD_NEITHER, 0);

// Fills the status block and completes the request in one step. It returns the status so a
// dispatch routine can return it directly; the request is not touched after completion.
NTSTATUS Finish(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

TEST_F(Requests, BufferedTransferCopiesInputInAndOutputBack) {
    gLower = [](PDEVICE_OBJECT, PIRP irp) {
        // With METHOD_BUFFERED, input and output share SystemBuffer. The lower driver increments
        // the three input bytes in place, and Information = 3 is how many bytes go back to the
        // caller.
        auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        EXPECT_EQ(stack->Parameters.DeviceIoControl.InputBufferLength, 3u);
        EXPECT_EQ(stack->Parameters.DeviceIoControl.OutputBufferLength, 8u);
        for (int i = 0; i < 3; ++i) buffer[i] = static_cast<UCHAR>(buffer[i] + 1);
        return Finish(irp, STATUS_SUCCESS, 3);
    };
    UCHAR input[3] = {1, 2, 3};
    UCHAR output[8] = {};
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = IoBuildDeviceIoControlRequest(kBuffered, lower_, input, 3, output, 8, FALSE, &done,
                                             &ioStatus);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(IoCallDriver(lower_, irp), STATUS_SUCCESS);
    // Completion was synchronous: the event is already signalled when IoCallDriver returns.
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(ioStatus.Information, 3u);
    // Input {1,2,3} comes back as {2,3,4}. The fourth byte stays 0, so only Information bytes were
    // copied, even though the output holds 8.
    EXPECT_EQ(std::vector<UCHAR>(output, output + 4), (std::vector<UCHAR>{2, 3, 4, 0}));
}

TEST_F(Requests, NeitherTransferPassesTheCallersBuffers) {
    ULONG word = 0x18;
    gLower = [&word](PDEVICE_OBJECT, PIRP irp) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        // With METHOD_NEITHER, the input pointer arrives in Type3InputBuffer, the output pointer
        // in UserBuffer, and there is no system buffer.
        EXPECT_EQ(stack->Parameters.DeviceIoControl.Type3InputBuffer, &word);
        EXPECT_EQ(irp->UserBuffer, &word);
        EXPECT_EQ(irp->AssociatedIrp.SystemBuffer, nullptr);
        *static_cast<ULONG*>(irp->UserBuffer) = 0x10;
        return Finish(irp, STATUS_SUCCESS, 4);
    };
    IO_STATUS_BLOCK ioStatus{};
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = IoBuildDeviceIoControlRequest(kNeither, lower_, &word, 4, &word, 4, FALSE, &done,
                                             &ioStatus);
    EXPECT_EQ(IoCallDriver(lower_, irp), STATUS_SUCCESS);
    // The write through UserBuffer lands directly in the caller's variable: 0x18 becomes 0x10 with
    // no copying.
    EXPECT_EQ(word, 0x10u);
}

// The upper driver's completion routine runs in the lower driver's completion context (here
// another thread, at DISPATCH_LEVEL), and after STATUS_MORE_PROCESSING_REQUIRED the request
// is the upper driver's again.
TEST_F(Requests, CompletionFromAnotherThreadStopsAtMoreProcessingRequired) {
    PIRP held = nullptr;
    gLower = [&held](PDEVICE_OBJECT, PIRP irp) {
        IoMarkIrpPending(irp);
        held = irp;
        return STATUS_PENDING;
    };
    struct Seen {
        std::thread::id thread;
        KIRQL irql = PASSIVE_LEVEL;
        PDEVICE_OBJECT device = nullptr;
        bool pendingReturned = false;
        KEVENT done;
    } seen;
    KeInitializeEvent(&seen.done, NotificationEvent, FALSE);
    // Allocated by hand with one location per device. Stepping once makes the upper location
    // current, as if the upper driver had received the request, and the next location carries the
    // lower device's parameters.
    PIRP irp = IoAllocateIrp(upper_->StackSize, FALSE);
    ASSERT_NE(irp, nullptr);
    IoSetNextIrpStackLocation(irp);
    IoGetCurrentIrpStackLocation(irp)->DeviceObject = upper_;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = kBuffered;
    // The three TRUEs make the routine run on success, error and cancel alike, so the
    // STATUS_TIMEOUT completion reaches it. It gets &seen as its context.
    IoSetCompletionRoutine(
        irp,
        [](PDEVICE_OBJECT device, PIRP request, PVOID context) -> NTSTATUS {
            auto* s = static_cast<Seen*>(context);
            s->thread = std::this_thread::get_id();
            s->irql = KeGetCurrentIrql();
            s->device = device;
            s->pendingReturned = request->PendingReturned != FALSE;
            KeSetEvent(&s->done, IO_NO_INCREMENT, FALSE);
            // This stops completion at the upper level, so the request is not released and stays
            // with the test.
            return STATUS_MORE_PROCESSING_REQUIRED;
        },
        &seen, TRUE, TRUE, TRUE);
    // The lower dispatch marks the request pending and keeps it, so nothing has completed yet.
    EXPECT_EQ(IoCallDriver(lower_, irp), STATUS_PENDING);
    // Completing at DISPATCH_LEVEL on a separate thread shows that the completion routine runs in
    // the completer's context.
    std::thread port([&] {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        Finish(held, STATUS_TIMEOUT, 0);
        KeLowerIrql(old);
    });
    std::thread::id portThread = port.get_id();
    // The test waits on the routine's own event, because the hand-built request has no event of
    // its own to signal.
    KeWaitForSingleObject(&seen.done, Executive, KernelMode, FALSE, nullptr);
    port.join();
    EXPECT_EQ(seen.thread, portThread);
    EXPECT_EQ(seen.irql, DISPATCH_LEVEL);
    EXPECT_EQ(seen.device, upper_);
    // PendingReturned is set because the lower driver marked the request pending.
    EXPECT_TRUE(seen.pendingReturned);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_TIMEOUT);
    // Taken back: it can be reused and sent again, then freed.
    IoReuseIrp(irp, STATUS_SUCCESS);
    IoFreeIrp(irp);
}

TEST_F(Requests, CancelCallsTheRoutineWithTheCancelLockHeld) {
    PIRP held = nullptr;
    gLower = [&held](PDEVICE_OBJECT, PIRP irp) {
        IoMarkIrpPending(irp);
        KIRQL irql;
        // Setting the routine under the cancel spin lock orders it against IoCancelIrp.
        IoAcquireCancelSpinLock(&irql);
        IoSetCancelRoutine(irp, [](PDEVICE_OBJECT, PIRP request) {
            EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
            // The routine is entered holding the cancel spin lock at DISPATCH_LEVEL. It releases
            // the lock with the level saved in CancelIrql before completing the request.
            IoReleaseCancelSpinLock(request->CancelIrql);
            Finish(request, STATUS_CANCELLED, 0);
        });
        IoReleaseCancelSpinLock(irql);
        held = irp;
        return STATUS_PENDING;
    };
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = IoBuildDeviceIoControlRequest(kBuffered, lower_, nullptr, 0, nullptr, 0, FALSE,
                                             &done, &ioStatus);
    ASSERT_EQ(IoCallDriver(lower_, irp), STATUS_PENDING);
    // TRUE means a cancel routine was there to call. That routine completes the request at once,
    // so by the time IoCancelIrp returns, the event is set and the status is STATUS_CANCELLED.
    EXPECT_TRUE(IoCancelIrp(held));
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(ioStatus.Status, STATUS_CANCELLED);
    // The caller is back at PASSIVE_LEVEL, so the lock was released with the saved level.
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

}  // namespace
