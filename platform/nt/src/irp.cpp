// Requests: allocation, building, sending down a stack, and completion up it.
#include <cstring>

#include "internal.h"

using namespace nt::internal;

namespace {

// System buffers built by IoBuildDeviceIoControlRequest are allocated and freed under this tag.
const ULONG kSystemBufferTag = MakePoolTag("IoSB");

// CurrentLocation starts one past the top, and IoCallDriver decrements it before each dispatch.
// For example, with stackSize 2 it starts at 3, the first send makes it 2, the second makes it 1,
// and a third is refused. Owner records the driver whose completion routine at the top runs in its
// scope.
PIRP NewIrp(CCHAR stackSize) {
    if (stackSize < 1) {
        Fault("request allocated with %d stack locations", stackSize);
        return nullptr;
    }
    if (TakeIrpAllocationFault()) return nullptr;
    auto* irp = new IRP{};
    irp->Type = IO_TYPE_IRP;
    irp->Size = sizeof(IRP);
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    irp->StackLocations = new IO_STACK_LOCATION[stackSize]{};
    irp->Hosted = new IRP_HOSTED{};
    irp->Hosted->Owner = CurrentDriver();
    irp->Hosted->LocationDriver.assign(stackSize, nullptr);
    irp->IoStatus.Status = STATUS_SUCCESS;
    TrackIrp(irp);
    return irp;
}

// This holds the requests whose dispatch routines are running on this thread, innermost last.
// Nested IoCallDriver calls push and pop them in order.
thread_local std::vector<PIRP> tDispatching;

const char* StateName(IrpState state) {
    switch (state) {
        case IrpState::Allocated: return "allocated";
        case IrpState::Dispatched: return "pending in a driver";
        case IrpState::Completing: return "being completed";
        case IrpState::Owned: return "held by a completion routine's driver";
        case IrpState::Completed: return "completed";
        case IrpState::Freed: return "freed";
    }
    return "unknown";
}

// Checks that a request pointer is one the kernel knows; reports a freed one.
bool CheckLive(PIRP irp, const char* operation) {
    if (IrpIsLive(irp)) return true;
    if (IrpIsQuarantined(irp)) {
        Fault("%s on request %p, which was already freed", operation, (void*)irp);
    } else {
        Fault("%s on %p, which is not a request", operation, (void*)irp);
    }
    return false;
}

// Final processing of a built request: buffered copy-back, status block, event, free.
void FinishThreaded(PIRP irp) {
    IRP_HOSTED* hosted = irp->Hosted;
    if ((irp->Flags & IRP_BUFFERED_IO) != 0) {
        // The copy-back happens only for input operations whose status is not an error, so warning
        // statuses still copy. Information is clamped to the output length: with OutputLength 16
        // and Information 20, a fault is reported and 16 bytes are copied.
        if ((irp->Flags & IRP_INPUT_OPERATION) != 0 && !NT_ERROR(irp->IoStatus.Status) &&
            irp->UserBuffer != nullptr) {
            ULONG_PTR count = irp->IoStatus.Information;
            if (count > hosted->OutputLength) {
                Fault("request %p completed with information %lu above its output length %lu",
                      (void*)irp, static_cast<unsigned long>(count),
                      static_cast<unsigned long>(hosted->OutputLength));
                count = hosted->OutputLength;
            }
            std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, count);
        }
        if ((irp->Flags & IRP_DEALLOCATE_BUFFER) != 0 && irp->AssociatedIrp.SystemBuffer) {
            ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kSystemBufferTag);
            irp->AssociatedIrp.SystemBuffer = nullptr;
        }
    }
    if (irp->UserIosb != nullptr) *irp->UserIosb = irp->IoStatus;
    // The finalizer runs before the event: a waiter may release what the finalizer uses.
    if (hosted->Finalizer != nullptr) hosted->Finalizer(irp, hosted->FinalizerContext);
    // The event is read before the request is untracked and is set last. A waiter woken by it
    // therefore finds the status block filled and the request already freed.
    PKEVENT event = irp->UserEvent;
    hosted->State = IrpState::Freed;
    UntrackIrp(irp);
    if (event != nullptr) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

}  // namespace

// The second parameter is ignored.
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) Fault("IoAllocateIrp above DISPATCH_LEVEL");
    return NewIrp(stackSize);
}

// Freeing is allowed in the Allocated, Owned and Completed states. Built requests are refused
// because FinishThreaded frees them itself.
void IoFreeIrp(PIRP irp) {
    if (!CheckLive(irp, "IoFreeIrp")) return;
    IrpState state = irp->Hosted->State;
    if (state == IrpState::Dispatched || state == IrpState::Completing) {
        Fault("request %p freed while %s", (void*)irp, StateName(state));
        return;
    }
    if (irp->Hosted->Threaded) {
        Fault("request %p freed by a driver, but the kernel finishes and frees built requests",
              (void*)irp);
        return;
    }
    irp->Hosted->State = IrpState::Freed;
    UntrackIrp(irp);
}

// Resets the request's fields and every stack location, including completion routines, and returns
// the state to Allocated. The hosted Owner, Threaded, OutputLength and finalizer are kept.
void IoReuseIrp(PIRP irp, NTSTATUS status) {
    if (!CheckLive(irp, "IoReuseIrp")) return;
    IrpState state = irp->Hosted->State;
    if (state == IrpState::Dispatched || state == IrpState::Completing) {
        Fault("request %p reused while %s", (void*)irp, StateName(state));
        return;
    }
    irp->Flags = 0;
    irp->AssociatedIrp.SystemBuffer = nullptr;
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    irp->PendingReturned = FALSE;
    irp->Cancel = FALSE;
    irp->CancelRoutine = nullptr;
    irp->UserBuffer = nullptr;
    irp->CurrentLocation = static_cast<CHAR>(irp->StackCount + 1);
    for (int i = 0; i < irp->StackCount; ++i) irp->StackLocations[i] = IO_STACK_LOCATION{};
    irp->Hosted->State = IrpState::Allocated;
}

namespace nt::internal {

bool DispatchingOnThisThread(PIRP irp) {
    for (PIRP dispatching : tDispatching) {
        if (dispatching == irp) return true;
    }
    return false;
}

// The next stack location is the one the first IoCallDriver will use, so its MajorFunction selects
// the dispatch routine that gets called.
PIRP BuildThreadedRequest(CCHAR stackSize, UCHAR majorFunction, PKEVENT event,
                          PIO_STATUS_BLOCK ioStatus) {
    PIRP irp = NewIrp(stackSize);
    if (irp == nullptr) return nullptr;
    irp->Hosted->Threaded = true;
    irp->UserEvent = event;
    irp->UserIosb = ioStatus;
    IoGetNextIrpStackLocation(irp)->MajorFunction = majorFunction;
    return irp;
}

}  // namespace nt::internal

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject,
                                   PVOID inputBuffer, ULONG inputBufferLength,
                                   PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event,
                                   PIO_STATUS_BLOCK ioStatusBlock) {
    UCHAR major = internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    PIRP irp = BuildThreadedRequest(deviceObject->StackSize, major, event, ioStatusBlock);
    if (irp == nullptr) return nullptr;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;
    irp->UserBuffer = outputBuffer;
    irp->Hosted->OutputLength = outputBufferLength;
    // For METHOD_NEITHER, the caller's input pointer is passed through as it is. Without
    // IRP_BUFFERED_IO, FinishThreaded copies nothing back into UserBuffer.
    if (METHOD_FROM_CTL_CODE(ioControlCode) == METHOD_NEITHER) {
        next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
        return irp;
    }
    // Buffered and direct transfers both go through one system buffer here; the port and
    // reader drivers see the same bytes either way.
    ULONG size = inputBufferLength > outputBufferLength ? inputBufferLength : outputBufferLength;
    // One buffer serves both directions, sized to the larger length. With an 8-byte input and
    // 32-byte output, a 32-byte buffer is allocated and its first 8 bytes receive the input.
    if (size != 0) {
        void* buffer = ExAllocatePoolWithTag(NonPagedPool, size, kSystemBufferTag);
        if (buffer == nullptr) {
            // On allocation failure the request is retired directly, because IoFreeIrp refuses
            // built requests.
            irp->Hosted->State = IrpState::Freed;
            UntrackIrp(irp);
            return nullptr;
        }
        if (inputBuffer != nullptr && inputBufferLength != 0) {
            std::memcpy(buffer, inputBuffer, inputBufferLength);
        }
        irp->AssociatedIrp.SystemBuffer = buffer;
        irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
        // IRP_INPUT_OPERATION is set only when there is a caller buffer to copy results back into.
        if (outputBuffer != nullptr && outputBufferLength != 0) irp->Flags |= IRP_INPUT_OPERATION;
    }
    return irp;
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) {
    if (!CheckLive(irp, "IoCallDriver")) return STATUS_INVALID_PARAMETER;
    KIRQL irql = KeGetCurrentIrql();
    if (irql > DISPATCH_LEVEL) Fault("IoCallDriver above DISPATCH_LEVEL");
    IrpState state = irp->Hosted->State;
    // Passing a request on from a dispatch routine is the normal case; one that is being
    // completed or has been completed can no longer be sent.
    if (state == IrpState::Completing || state == IrpState::Completed) {
        Fault("request %p sent to device %p while %s", (void*)irp, (void*)deviceObject,
              StateName(state));
        return STATUS_INVALID_PARAMETER;
    }
    if (irp->CurrentLocation <= 1) {
        Fault("request %p sent to device %p with no stack location left", (void*)irp,
              (void*)deviceObject);
        return STATUS_INVALID_PARAMETER;
    }
    // The location, its device and its driver are recorded before dispatch. Completion later finds
    // the driver above from LocationDriver, not from a device that may be gone by then.
    irp->CurrentLocation--;
    PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
    location->DeviceObject = deviceObject;
    irp->Hosted->State = IrpState::Dispatched;
    PDRIVER_OBJECT driver = deviceObject->DriverObject;
    irp->Hosted->LocationDriver[irp->CurrentLocation - 1] = driver;
    // The major function comes from the location the caller filled in as the next location.
    PDRIVER_DISPATCH dispatch = driver->MajorFunction[location->MajorFunction];
    NTSTATUS status;
    // tDispatching and DriverScope bracket the call, and DriverScope restores the previous driver
    // when it goes out of scope.
    tDispatching.push_back(irp);
    {
        DriverScope scope(driver);
        status = dispatch(deviceObject, irp);
    }
    tDispatching.pop_back();
    // A dispatch routine must return at the IRQL it was called at.
    if (KeGetCurrentIrql() != irql) {
        Fault("dispatch routine %p returned at IRQL %u, called at %u",
              reinterpret_cast<void*>(dispatch), KeGetCurrentIrql(), irql);
    }
    return status;
}

void IoCompleteRequest(PIRP irp, CCHAR) {
    // The quarantine is checked first, so completing an already freed request gets the specific
    // double-completion message.
    if (!IrpIsLive(irp) && IrpIsQuarantined(irp)) {
        Fault("request %p completed twice (it was already completed and freed)", (void*)irp);
        return;
    }
    if (!CheckLive(irp, "IoCompleteRequest")) return;
    IRP_HOSTED* hosted = irp->Hosted;
    // Only Dispatched requests, or Owned ones that a completion routine took back with
    // STATUS_MORE_PROCESSING_REQUIRED, may be completed.
    if (hosted->State != IrpState::Dispatched && hosted->State != IrpState::Owned) {
        Fault("request %p completed twice (it is %s)", (void*)irp, StateName(hosted->State));
        return;
    }
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) Fault("IoCompleteRequest above DISPATCH_LEVEL");
    if (irp->IoStatus.Status == STATUS_PENDING) {
        Fault("request %p completed with status STATUS_PENDING", (void*)irp);
    }
    if (std::atomic_ref<PDRIVER_CANCEL>(irp->CancelRoutine).load() != nullptr) {
        Fault("request %p completed with its cancel routine still set", (void*)irp);
    }
    hosted->State = IrpState::Completing;
    // The loop walks from the current location upward until it passes the top.
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
        // PendingReturned comes from the location being left. The routine, context and control are
        // then cleared, so a later completion of the same request cannot run them again.
        irp->PendingReturned = (location->Control & SL_PENDING_RETURNED) != 0;
        PIO_COMPLETION_ROUTINE routine = location->CompletionRoutine;
        PVOID context = location->Context;
        UCHAR control = location->Control;
        location->CompletionRoutine = nullptr;
        location->Context = nullptr;
        location->Control = 0;
        irp->CurrentLocation++;
        bool atTop = irp->CurrentLocation > irp->StackCount;
        // The routine is passed the device of the location above, or null when leaving the top
        // location.
        PDEVICE_OBJECT above = atTop ? nullptr : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
        NTSTATUS status = irp->IoStatus.Status;
        bool cancelled = std::atomic_ref<BOOLEAN>(irp->Cancel).load() != FALSE;
        // A routine runs on success only if the request is not cancelled and INVOKE_ON_SUCCESS is
        // set, on failure only with INVOKE_ON_ERROR, and on cancel only with INVOKE_ON_CANCEL. For
        // example, a cancelled request completing with success and only INVOKE_ON_SUCCESS set
        // skips the routine.
        bool invoke = routine != nullptr &&
                      ((NT_SUCCESS(status) && !cancelled && (control & SL_INVOKE_ON_SUCCESS)) ||
                       (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                       (cancelled && (control & SL_INVOKE_ON_CANCEL)));
        if (!invoke) {
            // Without a routine, the pending mark is carried upward, so the next pass sees
            // PendingReturned for the location above.
            if (irp->PendingReturned && !atTop) IoMarkIrpPending(irp);
            continue;
        }
        // While its routine runs, the request belongs to the driver above; after
        // STATUS_MORE_PROCESSING_REQUIRED the kernel must not touch it again.
        hosted->State = IrpState::Owned;
        // The routine runs as the driver that sent the request to the location just left, or as
        // the allocating driver when at the top.
        PDRIVER_OBJECT driver =
            atTop ? hosted->Owner : hosted->LocationDriver[irp->CurrentLocation - 1];
        NTSTATUS result;
        {
            DriverScope scope(driver);
            result = routine(above, irp, context);
        }
        // The walk stops here, and the state stays Owned, so that driver may complete, resend,
        // reuse or free the request.
        if (result == STATUS_MORE_PROCESSING_REQUIRED) return;
        // A routine that freed or resent the request must return STATUS_MORE_PROCESSING_REQUIRED.
        // Otherwise the walk stops with a fault.
        if (hosted->State != IrpState::Owned) {
            Fault("completion routine %p let completion go on after it %s request %p",
                  reinterpret_cast<void*>(routine),
                  hosted->State == IrpState::Freed ? "freed" : "passed on", (void*)irp);
            return;
        }
        hosted->State = IrpState::Completing;
    }
    // Built requests are finished and freed here. All others end in the Completed state, for their
    // owner to free or reuse.
    if (hosted->Threaded) {
        FinishThreaded(irp);
        return;
    }
    hosted->State = IrpState::Completed;
}
