// Device-control requests: line settings, special characters, time-outs, flow control, break,
// DTR and RTS, purge, the event mask and the modem status.
#include <cstring>
#include <limits>

#include "port.h"

namespace serial::sim {

using oxl::sim::Side;

namespace {

// This port does no flow control, handshake or character replacement of its own; only the
// settings that ask for none are accepted. The DTR and RTS control bits are kept, but the
// lines follow the SET and CLR requests alone.
constexpr ULONG kAllowedHandShake = SERIAL_DTR_CONTROL;
// CheckHandflow masks these two bits out of FlowReplace and refuses any bit that is left with
// STATUS_NOT_SUPPORTED.
constexpr ULONG kAllowedFlowReplace = SERIAL_RTS_CONTROL | SERIAL_XOFF_CONTINUE;
// Purge refuses a mask of 0, or one with any bit outside these four, with
// STATUS_INVALID_PARAMETER.
constexpr ULONG kPurgeBits =
    SERIAL_PURGE_TXABORT | SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR;

// Only zero is refused; any nonzero rate is stored and handed to the line unchanged through
// ConfigureLine.
NTSTATUS CheckBaud(const SERIAL_BAUD_RATE& baud) {
    return baud.BaudRate != 0 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

// For example, WordLength 5 with STOP_BITS_2 fails the last term, and WordLength 8 with
// STOP_BITS_1_5 fails the term before it.
NTSTATUS CheckLineControl(const SERIAL_LINE_CONTROL& control) {
    bool valid = control.WordLength >= 5 && control.WordLength <= 8 &&
                 control.Parity <= SPACE_PARITY && control.StopBits <= STOP_BITS_2 &&
                 // One and a half stop bits go with 5-bit words only, 2 stop bits never do.
                 (control.StopBits != STOP_BITS_1_5 || control.WordLength == 5) &&
                 (control.StopBits != STOP_BITS_2 || control.WordLength != 5);
    return valid ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

// Only the pair with both the interval and the total constant at MAXULONG is refused; every other
// combination is stored, including all zeros.
NTSTATUS CheckTimeouts(const SERIAL_TIMEOUTS& timeouts) {
    constexpr ULONG kMax = std::numeric_limits<ULONG>::max();
    bool valid = !(timeouts.ReadIntervalTimeout == kMax && timeouts.ReadTotalTimeoutConstant == kMax);
    return valid ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

// For example, ControlHandShake equal to SERIAL_DTR_CONTROL passes, but adding
// SERIAL_CTS_HANDSHAKE leaves a bit and gives STATUS_NOT_SUPPORTED.
NTSTATUS CheckHandflow(const SERIAL_HANDFLOW& flow) {
    bool none = (flow.ControlHandShake & ~kAllowedHandShake) == 0 &&
                (flow.FlowReplace & ~kAllowedFlowReplace) == 0;
    return none ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
}

// The parity and stop-bit codes are cast by value onto the line's enums, not translated.
oxl::sim::LineSettings ToLineSettings(const SERIAL_BAUD_RATE& baud,
                                      const SERIAL_LINE_CONTROL& control) {
    return oxl::sim::LineSettings{baud.BaudRate, control.WordLength,
                                  static_cast<oxl::sim::Parity>(control.Parity),
                                  static_cast<oxl::sim::StopBits>(control.StopBits)};
}

}  // namespace

// Copies the input into a local and checks it before taking the lock, so a refused value never
// reaches the member and the check runs without the spin lock. A null check accepts anything, and
// input bytes beyond sizeof(T) are ignored.
template <typename T>
NTSTATUS Port::SetBlock(PIRP irp, T* member, NTSTATUS (*check)(const T&)) {
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength < sizeof(T)) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    T value;
    std::memcpy(&value, irp->AssociatedIrp.SystemBuffer, sizeof value);
    NTSTATUS status = check != nullptr ? check(value) : STATUS_SUCCESS;
    if (!NT_SUCCESS(status)) return status;
    Lock lock(*this);
    *member = value;
    return STATUS_SUCCESS;
}

// The copy is made under the lock so that a concurrent SetBlock cannot tear it. Information is set
// only here, on success.
template <typename T>
NTSTATUS Port::GetBlock(PIRP irp, const T* member) {
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength < sizeof(T)) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    Lock lock(*this);
    std::memcpy(irp->AssociatedIrp.SystemBuffer, member, sizeof(T));
    irp->IoStatus.Information = sizeof(T);
    return STATUS_SUCCESS;
}

// Takes a snapshot of baud and line control under the lock, then calls the line outside it,
// because the lock is never held while calling the line.
void Port::ConfigureLine() {
    oxl::sim::LineSettings settings;
    {
        Lock lock(*this);
        settings = ToLineSettings(baud_, lineControl_);
    }
    line_->Configure(Side::Port, settings);
}

// Stores the new state first so that GET_DTRRTS reports it, then tells the line once the lock is
// released.
NTSTATUS Port::SetModemLine(bool rts, bool asserted) {
    {
        Lock lock(*this);
        (rts ? rts_ : dtr_) = asserted;
    }
    if (rts) {
        line_->SetRts(asserted);
    } else {
        line_->SetDtr(asserted);
    }
    return STATUS_SUCCESS;
}

// RXABORT cancels the current and queued reads, and RXCLEAR drops buffered bytes, in one lock
// hold. The cancelled reads are completed only after the lock is released.
NTSTATUS Port::Purge(PIRP irp) {
    if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength < sizeof(ULONG)) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    ULONG mask;
    std::memcpy(&mask, irp->AssociatedIrp.SystemBuffer, sizeof mask);
    if (mask == 0 || (mask & ~kPurgeBits) != 0) return STATUS_INVALID_PARAMETER;
    Completions done;
    {
        Lock lock(*this);
        if ((mask & SERIAL_PURGE_RXABORT) != 0) FlushReadsLocked(done);
        if ((mask & SERIAL_PURGE_RXCLEAR) != 0) received_.clear();
    }
    // Writes complete once their bytes are queued, so TXABORT finds none pending; TXCLEAR
    // drops the queued bytes that have not gone out yet.
    if ((mask & SERIAL_PURGE_TXCLEAR) != 0) line_->PurgeTransmit(Side::Port);
    // fromLine is false because this runs in the caller's thread, not on the line's thread.
    Finish(done, std::nullopt, false);
    return STATUS_SUCCESS;
}

// Every case except a pending wait ends in the single completion at the bottom; the helpers return
// a status and never complete this IRP themselves.
NTSTATUS Port::DeviceControl(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    // Cleared first so that a refused request reports no bytes; GetBlock sets it when it copies.
    irp->IoStatus.Information = 0;
    NTSTATUS status;
    bool hasData = stack->Parameters.DeviceIoControl.InputBufferLength != 0 ||
                   stack->Parameters.DeviceIoControl.OutputBufferLength != 0;
    if (hasData && irp->AssociatedIrp.SystemBuffer == nullptr) {
        // Lengths without a buffer: a caller's fault, refused rather than followed.
        code = 0;
    }
    switch (code) {
        case IOCTL_SERIAL_SET_BAUD_RATE:
            status = SetBlock(irp, &baud_, CheckBaud);
            // The line is reconfigured only after a value has been stored.
            if (NT_SUCCESS(status)) ConfigureLine();
            break;
        case IOCTL_SERIAL_GET_BAUD_RATE: status = GetBlock(irp, &baud_); break;
        case IOCTL_SERIAL_SET_LINE_CONTROL:
            status = SetBlock(irp, &lineControl_, CheckLineControl);
            if (NT_SUCCESS(status)) ConfigureLine();
            break;
        case IOCTL_SERIAL_GET_LINE_CONTROL: status = GetBlock(irp, &lineControl_); break;
        // The explicit template argument is needed because nullptr cannot deduce T for the check
        // parameter.
        case IOCTL_SERIAL_SET_CHARS: status = SetBlock<SERIAL_CHARS>(irp, &chars_, nullptr); break;
        case IOCTL_SERIAL_GET_CHARS: status = GetBlock(irp, &chars_); break;
        case IOCTL_SERIAL_SET_TIMEOUTS: status = SetBlock(irp, &timeouts_, CheckTimeouts); break;
        case IOCTL_SERIAL_GET_TIMEOUTS: status = GetBlock(irp, &timeouts_); break;
        case IOCTL_SERIAL_SET_HANDFLOW: status = SetBlock(irp, &handflow_, CheckHandflow); break;
        case IOCTL_SERIAL_GET_HANDFLOW: status = GetBlock(irp, &handflow_); break;
        // Break is passed straight to the line; the port keeps no state for it here.
        case IOCTL_SERIAL_SET_BREAK_ON:
        case IOCTL_SERIAL_SET_BREAK_OFF:
            line_->SetBreak(code == IOCTL_SERIAL_SET_BREAK_ON);
            status = STATUS_SUCCESS;
            break;
        case IOCTL_SERIAL_SET_DTR: status = SetModemLine(false, true); break;
        case IOCTL_SERIAL_CLR_DTR: status = SetModemLine(false, false); break;
        case IOCTL_SERIAL_SET_RTS: status = SetModemLine(true, true); break;
        case IOCTL_SERIAL_CLR_RTS: status = SetModemLine(true, false); break;
        // The inner scope releases the lock before GetBlock takes it again, since a spin lock
        // cannot be acquired twice by the same holder.
        case IOCTL_SERIAL_GET_DTRRTS: {
            ULONG lines;
            {
                Lock lock(*this);
                lines = (dtr_ ? SERIAL_DTR_STATE : 0) | (rts_ ? SERIAL_RTS_STATE : 0);
            }
            status = GetBlock(irp, &lines);
            break;
        }
        case IOCTL_SERIAL_GET_MODEMSTATUS: status = GetBlock(irp, &modemStatus_); break;
        case IOCTL_SERIAL_PURGE: status = Purge(irp); break;
        case IOCTL_SERIAL_SET_WAIT_MASK: status = SetWaitMask(irp); break;
        case IOCTL_SERIAL_GET_WAIT_MASK: status = GetBlock(irp, &waitMask_); break;
        // A pending wait is queued with a cancel routine and completed later, so it must not reach
        // the completion below. A wait that succeeded at once reports one ULONG of events.
        case IOCTL_SERIAL_WAIT_ON_MASK:
            status = WaitOnMask(irp);
            if (status == STATUS_PENDING) return status;
            if (NT_SUCCESS(status)) irp->IoStatus.Information = sizeof(ULONG);
            break;
        // Code 0 comes only from the missing-buffer check above.
        case 0: status = STATUS_INVALID_PARAMETER; break;
        default: status = STATUS_INVALID_DEVICE_REQUEST; break;
    }
    irp->IoStatus.Status = status;
    // Whatever a helper set, a failure reports no bytes.
    if (!NT_SUCCESS(status)) irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

}  // namespace serial::sim
