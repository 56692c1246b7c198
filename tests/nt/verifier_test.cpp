// Checks of the verifier itself: each case is a driver fault seeded on purpose, and the test
// passes only if the verifier reports it with its message.
#include <gtest/gtest.h>

#include <functional>

#include "kernel_fixture.h"
#include "nt/hosted/client.h"
#include "nt/hosted/pnp.h"
#include "nt/wdm.h"

namespace {

using nt::hosted::ClientHandle;

// The faulty behaviour the test driver's device-control dispatch shows.
std::function<NTSTATUS(PDEVICE_OBJECT, PIRP)> gFaultyDispatch;

// Forwards to whatever gFaultyDispatch holds when the request arrives. One driver entry point
// therefore serves every seeded case, and gFaultyDispatch must be set before RunOneRequest.
NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) { return gFaultyDispatch(device, irp); }

// Ignores the device, so the seeded faults call it with nullptr to finish the request normally
// after their fault.
NTSTATUS CompleteOk(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// Create, close and cleanup all complete at once, so opening and releasing the client handle
// succeed and only device control reaches the seeded fault.
NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_CREATE] = CompleteOk;
    driver->MajorFunction[IRP_MJ_CLOSE] = CompleteOk;
    driver->MajorFunction[IRP_MJ_CLEANUP] = CompleteOk;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Dispatch;
    return STATUS_SUCCESS;
}

// This cancel routine only has to be non-null, so the IRP is completed with a cancel routine still
// set.
void Ignore(PDEVICE_OBJECT, PIRP) {}

// name becomes the test's suffix, and message is a substring that the first reported fault must
// contain.
struct SeededFault {
    const char* name;
    std::function<NTSTATUS(PDEVICE_OBJECT, PIRP)> dispatch;
    const char* message;
};

const SeededFault kFaults[] = {
    {"WaitAtDispatchLevel",
     [](PDEVICE_OBJECT, PIRP irp) {
         KEVENT event;
         // Created signalled, so the wait returns at once: the fault is the IRQL of the wait, not
         // any blocking.
         KeInitializeEvent(&event, NotificationEvent, TRUE);
         KIRQL old;
         KeRaiseIrql(DISPATCH_LEVEL, &old);
         LARGE_INTEGER timeout{-10000};
         KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
         KeLowerIrql(old);
         return CompleteOk(nullptr, irp);
     },
     "a wait at DISPATCH_LEVEL"},
    {"CompletedTwice",
     [](PDEVICE_OBJECT, PIRP irp) {
         irp->IoStatus.Status = STATUS_SUCCESS;
         IoCompleteRequest(irp, IO_NO_INCREMENT);
         IoCompleteRequest(irp, IO_NO_INCREMENT);
         return STATUS_SUCCESS;
     },
     "completed twice"},
    {"CompletedWithCancelRoutine",
     [](PDEVICE_OBJECT, PIRP irp) {
         IoSetCancelRoutine(irp, Ignore);
         NTSTATUS status = CompleteOk(nullptr, irp);
         return status;
     },
     "cancel routine still set"},
    {"SpinLocksReleasedOutOfOrder",
     [](PDEVICE_OBJECT, PIRP irp) {
         KSPIN_LOCK first = 0, second = 0;
         KIRQL firstIrql, secondIrql;
         KeAcquireSpinLock(&first, &firstIrql);
         KeAcquireSpinLock(&second, &secondIrql);
         // The first lock is released before the second, and each release restores the other's
         // saved IRQL, which breaks last-in-first-out order.
         KeReleaseSpinLock(&first, secondIrql);
         KeReleaseSpinLock(&second, firstIrql);
         return CompleteOk(nullptr, irp);
     },
     "released out of order"},
    {"FreedWhilePending",
     [](PDEVICE_OBJECT, PIRP irp) {
         IoFreeIrp(irp);
         return CompleteOk(nullptr, irp);
     },
     "freed while pending"},
    {"SleepAtDispatchLevel",
     [](PDEVICE_OBJECT, PIRP irp) {
         KIRQL old;
         KeRaiseIrql(DISPATCH_LEVEL, &old);
         // -1 is a relative interval of 100 ns, so even the shortest sleep at DISPATCH_LEVEL must
         // be reported.
         LARGE_INTEGER interval{-1};
         KeDelayExecutionThread(KernelMode, FALSE, &interval);
         KeLowerIrql(old);
         return CompleteOk(nullptr, irp);
     },
     "a sleep above APC_LEVEL"},
};

// Loads a driver whose device-control dispatch is gFaultyDispatch, sends its device one
// request, and deletes the device (where the verifier looks for what was left behind).
void RunOneRequest(const char* driverName) {
    NTSTATUS status;
    // No message table: the verifier's reports do not depend on one.
    PDRIVER_OBJECT driver = nt::hosted::LoadBuiltinDriver(driverName, Entry, nullptr, &status);
    ASSERT_NE(driver, nullptr);
    PDEVICE_OBJECT device;
    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
              STATUS_SUCCESS);
    {
        // The handle goes out of scope at the end of this block, before IoDeleteDevice.
        std::unique_ptr<ClientHandle> handle;
        ASSERT_EQ(ClientHandle::OpenDevice(device, &handle), STATUS_SUCCESS);
        ULONG returned;
        // The result is ignored, because a faulty dispatch may fail the request; only the reported
        // faults are checked.
        handle->DeviceControl(CTL_CODE(FILE_DEVICE_UNKNOWN, 1, METHOD_BUFFERED, 0), nullptr, 0,
                              nullptr, 0, &returned);
    }
    IoDeleteDevice(device);
}

class VerifierCheck : public KernelTest, public ::testing::WithParamInterface<SeededFault> {};

TEST_P(VerifierCheck, ReportsTheSeededFault) {
    ExpectFaults();
    gFaultyDispatch = GetParam().dispatch;
    RunOneRequest("faulty");
    auto faults = Faults();
    ASSERT_FALSE(faults.empty());
    // Only the first fault is checked. Later ones may follow from the same seeded error.
    EXPECT_NE(faults[0].find(GetParam().message), std::string::npos) << faults[0];
    // rfind at position 0 returns 0 only when the report starts with the prefix.
    EXPECT_EQ(faults[0].rfind("driver verifier: ", 0), 0u);
}

// Each case's name becomes the test's suffix, for example
// SeededFaults/VerifierCheck.ReportsTheSeededFault/CompletedTwice.
INSTANTIATE_TEST_SUITE_P(SeededFaults, VerifierCheck, ::testing::ValuesIn(kFaults),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(KernelTest, PoolLeftAtRemovalIsReportedByTag) {
    ExpectFaults();
    // The block is allocated in the driver's dispatch routine, as its own code would.
    gFaultyDispatch = [](PDEVICE_OBJECT, PIRP irp) {
        // The block is dropped unfreed, so removing the device must report it: 40 bytes under tag
        // 'Leak'.
        ExAllocatePoolWithTag(NonPagedPool, 40, MakePoolTag("Leak"));
        return CompleteOk(nullptr, irp);
    };
    RunOneRequest("leaky");
    auto faults = Faults();
    // Exactly one fault is allowed: the leak, with no other report.
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("pool still allocated when the driver's last device was deleted: "
                             "tag 'Leak', 1 block(s), 40 bytes"),
              std::string::npos)
        << faults[0];
}

}  // namespace
