// The event mask and the wait on it. Events in the mask collect until a wait takes them; a
// wait finds them at once or stays pending until one comes. Changing the mask forgets the
// collected events and ends a pending wait with events 0.
#include <cstring>

#include "port.h"

namespace serial::sim {
namespace {

constexpr ULONG kKnownEvents = SERIAL_EV_RXCHAR | SERIAL_EV_RXFLAG | SERIAL_EV_TXEMPTY |
                               SERIAL_EV_CTS | SERIAL_EV_DSR | SERIAL_EV_RLSD | SERIAL_EV_BREAK |
                               SERIAL_EV_ERR | SERIAL_EV_RING | SERIAL_EV_PERR |
                               SERIAL_EV_RX80FULL | SERIAL_EV_EVENT1 | SERIAL_EV_EVENT2;

void PutEvents(PIRP irp, ULONG events) {
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &events, sizeof events);
}

}  // namespace

void Port::RaiseEventsLocked(ULONG events, Completions& done) {
    history_ |= events & waitMask_;
    if (waitIrp_ == nullptr || history_ == 0 || !TakeLocked(waitIrp_)) return;
    PutEvents(waitIrp_, history_);
    done.push_back({waitIrp_, STATUS_SUCCESS, sizeof(ULONG)});
    waitIrp_ = nullptr;
    history_ = 0;
}

NTSTATUS Port::SetWaitMask(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(ULONG)) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    ULONG mask;
    std::memcpy(&mask, irp->AssociatedIrp.SystemBuffer, sizeof mask);
    if ((mask & ~kKnownEvents) != 0) return STATUS_INVALID_PARAMETER;
    Completions done;
    {
        Lock lock(*this);
        waitMask_ = mask;
        history_ = 0;
        if (waitIrp_ != nullptr && TakeLocked(waitIrp_)) {
            PutEvents(waitIrp_, 0);
            done.push_back({waitIrp_, STATUS_SUCCESS, sizeof(ULONG)});
            waitIrp_ = nullptr;
        }
    }
    Finish(done, std::nullopt, false);
    return STATUS_SUCCESS;
}

NTSTATUS Port::WaitOnMask(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(ULONG)) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    Completions done;
    NTSTATUS status = STATUS_PENDING;
    {
        Lock lock(*this);
        if (waitMask_ == 0 || waitIrp_ != nullptr) {
            status = STATUS_INVALID_PARAMETER;
        } else if (history_ != 0) {
            PutEvents(irp, history_);
            history_ = 0;
            status = STATUS_SUCCESS;
        } else if (QueueLocked(irp, done)) {
            waitIrp_ = irp;
        }
    }
    Finish(done, std::nullopt, false);
    return status;
}

}  // namespace serial::sim
