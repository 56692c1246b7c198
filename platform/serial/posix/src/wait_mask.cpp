/*
 * Keeps a port's wait mask and its one wait-on-mask request. SetMask checks and stores the mask,
 * and starts the monitor thread on the first non-zero mask after Open. Run blocks in the line
 * source and adds masked line changes to seen_. Wait either completes at once from seen_ or parks
 * the request in pending_ with a cancel routine. A parked request is claimed only by clearing its
 * cancel routine in TakePendingLocked, so it is completed either by the cancel routine or by
 * whoever cleared that routine. State is copied out under the spin lock, and requests are
 * completed after the lock is released.
 */
#include "wait_mask.h"

#include <atomic>

#include "serial/ntddser.h"

namespace serial::posix {
namespace {

// The only events a mask may hold; the rest of kKnownEvents are recognised only to answer
// STATUS_NOT_SUPPORTED.
constexpr ULONG kLineEvents = SERIAL_EV_CTS | SERIAL_EV_DSR | SERIAL_EV_RLSD | SERIAL_EV_RING;
constexpr ULONG kKnownEvents = kLineEvents | SERIAL_EV_RXCHAR | SERIAL_EV_RXFLAG |
                               SERIAL_EV_TXEMPTY | SERIAL_EV_BREAK | SERIAL_EV_ERR;

// Completion from the monitor's contexts is done at DISPATCH_LEVEL, as from an interrupt's
// deferred routine, whatever level the caller is at.
void CompleteWait(PIRP irp, NTSTATUS status, ULONG events) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    // Events are written only on success; with an error status the buffer is left untouched and
    // Information stays 0.
    if (NT_SUCCESS(status)) {
        *static_cast<ULONG*>(irp->AssociatedIrp.SystemBuffer) = events;
        irp->IoStatus.Information = sizeof(ULONG);
    }
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    KeLowerIrql(irql);
}

}  // namespace

WaitMaskMonitor::WaitMaskMonitor() { KeInitializeSpinLock(&lock_); }

WaitMaskMonitor::~WaitMaskMonitor() = default;

void WaitMaskMonitor::Open(ModemLines* lines) {
    std::lock_guard control(control_);
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    // failure_ is reset here, so a line failure from the previous open stops failing waits. The
    // thread is not started until a non-zero mask is set.
    lines_ = lines;
    open_ = true;
    mask_ = 0;
    seen_ = 0;
    failure_ = STATUS_SUCCESS;
    KeReleaseSpinLock(&lock_, irql);
}

PIRP WaitMaskMonitor::TakePendingLocked() {
    PIRP irp = pending_;
    // A request whose cancel routine is already taken is left to that routine.
    if (irp == nullptr || IoSetCancelRoutine(irp, nullptr) == nullptr) return nullptr;
    pending_ = nullptr;
    return irp;
}

void WaitMaskMonitor::Close() {
    // Completed with no lock held: the completion routine above may send the next request.
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    // Cleared first, so Wait and SetMask refuse from here on while the thread is stopped.
    open_ = false;
    mask_ = 0;
    PIRP irp = TakePendingLocked();
    KeReleaseSpinLock(&lock_, irql);
    if (irp != nullptr) CompleteWait(irp, STATUS_CANCELLED, 0);
    std::lock_guard control(control_);
    // Only joinable if a non-zero mask was set since Open. After join, a later SetMask can start a
    // fresh thread.
    if (thread_.joinable()) {
        lines_->Stop();
        thread_.join();
    }
    // A cancel routine runs under the cancel lock while it uses the monitor; once we have
    // held that lock, none is left inside.
    IoAcquireCancelSpinLock(&irql);
    IoReleaseCancelSpinLock(irql);
    KeAcquireSpinLock(&lock_, &irql);
    lines_ = nullptr;
    KeReleaseSpinLock(&lock_, irql);
}

void WaitMaskMonitor::CancelWait() {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    PIRP irp = TakePendingLocked();
    KeReleaseSpinLock(&lock_, irql);
    if (irp != nullptr) CompleteWait(irp, STATUS_CANCELLED, 0);
}

NTSTATUS WaitMaskMonitor::SetMask(ULONG mask) {
    // Example: SERIAL_EV_CTS | SERIAL_EV_RXCHAR passes this check and fails the next with
    // STATUS_NOT_SUPPORTED; a bit outside kKnownEvents fails here first.
    if ((mask & ~kKnownEvents) != 0) return STATUS_INVALID_PARAMETER;
    if ((mask & ~kLineEvents) != 0) return STATUS_NOT_SUPPORTED;
    PIRP irp = nullptr;
    {
        // Serialises the thread's start against another SetMask and against Close's join.
        std::lock_guard control(control_);
        KIRQL irql;
        KeAcquireSpinLock(&lock_, &irql);
        bool open = open_;
        NTSTATUS failure = failure_;
        KeReleaseSpinLock(&lock_, irql);
        if (!open) return STATUS_INVALID_DEVICE_STATE;
        if (!NT_SUCCESS(failure)) return failure;
        // One thread per open: setting the mask to 0 leaves it running, and with mask_ 0 nothing
        // is added to seen_.
        bool start = mask != 0 && !thread_.joinable();
        ModemLineState now{};
        if (start) {
            // The first reading is the state later changes are measured against.
            NTSTATUS status = lines_->Read(&now);
            if (!NT_SUCCESS(status)) return status;
        }
        KeAcquireSpinLock(&lock_, &irql);
        // The baseline is set only when the thread starts; after that, the thread keeps last_
        // current itself.
        if (start) last_ = now;
        mask_ = mask;
        // Events seen under the old mask are forgotten.
        seen_ = 0;
        irp = TakePendingLocked();
        KeReleaseSpinLock(&lock_, irql);
        // Started only after last_ and mask_ are stored, so the first change is measured against
        // this reading.
        if (start) thread_ = std::thread([this] { Run(); });
    }
    // Completed with no lock held: the completion routine above may send the next request.
    if (irp != nullptr) CompleteWait(irp, STATUS_SUCCESS, 0);
    return STATUS_SUCCESS;
}

ULONG WaitMaskMonitor::Mask() {
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    ULONG mask = mask_;
    KeReleaseSpinLock(&lock_, irql);
    return mask;
}

NTSTATUS WaitMaskMonitor::Wait(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG) ||
        irp->AssociatedIrp.SystemBuffer == nullptr) {
        irp->IoStatus.Status = STATUS_BUFFER_TOO_SMALL;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_BUFFER_TOO_SMALL;
    }
    KIRQL irql;
    KeAcquireSpinLock(&lock_, &irql);
    NTSTATUS status = STATUS_PENDING;
    ULONG events = 0;
    if (!open_) {
        status = STATUS_INVALID_DEVICE_STATE;
    } else if (!NT_SUCCESS(failure_)) {
        status = failure_;
    } else if (pending_ != nullptr) {
        status = STATUS_INVALID_PARAMETER;
    } else if (mask_ == 0 || seen_ != 0) {
        status = STATUS_SUCCESS;
        events = seen_;
        seen_ = 0;
    } else {
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, CancelRoutine);
        pending_ = irp;
        // Cancelled before the routine was set: nobody called it, so it is ours to end.
        if (std::atomic_ref<BOOLEAN>(irp->Cancel).load() &&
            IoSetCancelRoutine(irp, nullptr) != nullptr) {
            pending_ = nullptr;
            KeReleaseSpinLock(&lock_, irql);
            CompleteWait(irp, STATUS_CANCELLED, 0);
            // STATUS_PENDING is returned even though the request is already completed, because it
            // was marked pending.
            return STATUS_PENDING;
        }
    }
    KeReleaseSpinLock(&lock_, irql);
    if (status != STATUS_PENDING) CompleteWait(irp, status, events);
    return status;
}

void WaitMaskMonitor::CancelRoutine(PDEVICE_OBJECT device, PIRP irp) {
    WaitMaskMonitor& monitor = MonitorOf(device);
    KeAcquireSpinLockAtDpcLevel(&monitor.lock_);
    if (monitor.pending_ == irp) monitor.pending_ = nullptr;
    KeReleaseSpinLockFromDpcLevel(&monitor.lock_);
    // The cancel lock is released before completing, keeping the rule that requests are completed
    // with no lock held.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    CompleteWait(irp, STATUS_CANCELLED, 0);
}

void WaitMaskMonitor::Run() {
    for (;;) {
        NTSTATUS status = lines_->WaitForChange();
        ModemLineState now{};
        if (NT_SUCCESS(status)) status = lines_->Read(&now);
        // A cancelled status ends the thread without setting failure_, so the next open starts
        // clean.
        if (status == STATUS_CANCELLED) return;  // the port is closing
        KIRQL irql;
        KeAcquireSpinLock(&lock_, &irql);
        PIRP irp = nullptr;
        ULONG events = 0;
        if (!NT_SUCCESS(status)) {
            // Sticks until the next Open, so every later Wait and SetMask returns this status.
            failure_ = status;
            irp = TakePendingLocked();
        } else {
            // Example: if LineEvents gives SERIAL_EV_CTS | SERIAL_EV_RING and mask_ is
            // SERIAL_EV_CTS, seen_ gains only SERIAL_EV_CTS.
            seen_ |= LineEvents(last_, now) & mask_;
            last_ = now;
            if (seen_ != 0) {
                irp = TakePendingLocked();
                // With no wait pending, seen_ keeps the events for the next Wait to collect at
                // once.
                if (irp != nullptr) {
                    events = seen_;
                    seen_ = 0;
                }
            }
        }
        KeReleaseSpinLock(&lock_, irql);
        if (irp != nullptr) CompleteWait(irp, status, events);
        // The thread stays joinable after a failure, so SetMask never starts a second one before
        // Close joins it.
        if (!NT_SUCCESS(status)) return;
    }
}

}  // namespace serial::posix
