// The serial control requests.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "errno_status.h"
#include "line_settings.h"
#include "port_state.h"

namespace serial::posix {
namespace {

// The four purge flags a request may carry; Purge refuses a mask holding any bit outside them.
constexpr ULONG kPurgeBits = SERIAL_PURGE_TXABORT | SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR |
                             SERIAL_PURGE_RXCLEAR;

// Copies the request's input block; false when the input is shorter than the block.
template <typename Block>
bool Input(PIRP irp, Block* block) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Both a long enough declared length and a present system buffer are required. A longer input
    // is accepted, and only its first sizeof(Block) bytes are read.
    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(Block) ||
        irp->AssociatedIrp.SystemBuffer == nullptr) {
        return false;
    }
    std::memcpy(block, irp->AssociatedIrp.SystemBuffer, sizeof(Block));
    return true;
}

// Completes the request with the block as its output, or STATUS_BUFFER_TOO_SMALL.
template <typename Block>
NTSTATUS Output(PIRP irp, const Block& block) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Only this path completes a request with Information set to the block size. On a short buffer
    // nothing is copied and Information stays 0.
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(Block) ||
        irp->AssociatedIrp.SystemBuffer == nullptr) {
        return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    }
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &block, sizeof(Block));
    return CompleteRequest(irp, STATUS_SUCCESS, sizeof(Block));
}

// Any non-zero ioctl return is mapped through StatusFromErrno. For example, EIO from a hung-up
// line completes as STATUS_DEVICE_NOT_CONNECTED.
NTSTATUS Ioctl(int fd, unsigned long request, const void* argument) {
    if (ioctl(fd, request, argument) != 0) return StatusFromErrno(errno);
    return STATUS_SUCCESS;
}

// TIOCMBIS and TIOCMBIC read an int bit mask through a pointer, so the line bit is passed by the
// address of the parameter's local copy.
NTSTATUS ModemLine(int fd, unsigned long request, int line) { return Ioctl(fd, request, &line); }

// Aborts end pending transfers through their channels, and clears flush the tty's kernel queues.
// Example: TXABORT|RXCLEAR aborts writes and flushes only input with TCIFLUSH. A mask of 0, or one
// with an unknown bit, changes nothing.
NTSTATUS Purge(PortState& state, ULONG mask) {
    if (mask == 0 || (mask & ~kPurgeBits) != 0) return STATUS_INVALID_PARAMETER;
    if ((mask & SERIAL_PURGE_TXABORT) != 0) state.writes.Abort();
    if ((mask & SERIAL_PURGE_RXABORT) != 0) state.reads.Abort();
    bool tx = (mask & SERIAL_PURGE_TXCLEAR) != 0;
    bool rx = (mask & SERIAL_PURGE_RXCLEAR) != 0;
    // A mask with only abort bits touches no tty queue.
    if (!tx && !rx) return STATUS_SUCCESS;
    int queue = tx && rx ? TCIOFLUSH : (tx ? TCOFLUSH : TCIFLUSH);
    if (tcflush(state.fd, queue) != 0) return StatusFromErrno(errno);
    return STATUS_SUCCESS;
}

// The requests that carry an input block and no output.
NTSTATUS SetRequest(PortState& state, ULONG code, PIRP irp) {
    switch (code) {
        case IOCTL_SERIAL_SET_BAUD_RATE: {
            SERIAL_BAUD_RATE baud;
            // A short input returns STATUS_BUFFER_TOO_SMALL without touching the tty. SetRequest
            // only returns a status; DispatchDeviceControl completes the request with it.
            if (!Input(irp, &baud)) return STATUS_BUFFER_TOO_SMALL;
            return SetBaudRate(state.fd, baud.BaudRate);
        }
        case IOCTL_SERIAL_SET_LINE_CONTROL: {
            SERIAL_LINE_CONTROL line;
            if (!Input(irp, &line)) return STATUS_BUFFER_TOO_SMALL;
            return SetLineControl(state.fd, line);
        }
        case IOCTL_SERIAL_SET_CHARS: {
            SERIAL_CHARS chars;
            if (!Input(irp, &chars)) return STATUS_BUFFER_TOO_SMALL;
            std::lock_guard settings(state.settingsLock);
            // The XON and XOFF characters live in the tty with the flow control.
            NTSTATUS status = SetHandFlow(state.fd, state.handFlow, chars);
            // The stored characters change only after the tty accepted them, so on failure
            // state.chars still matches what the tty holds.
            if (NT_SUCCESS(status)) state.chars = chars;
            return status;
        }
        case IOCTL_SERIAL_SET_HANDFLOW: {
            SERIAL_HANDFLOW handFlow;
            if (!Input(irp, &handFlow)) return STATUS_BUFFER_TOO_SMALL;
            std::lock_guard settings(state.settingsLock);
            // The current characters are passed along because SetHandFlow writes flow control and
            // XON/XOFF characters into the tty in one call.
            NTSTATUS status = SetHandFlow(state.fd, handFlow, state.chars);
            if (NT_SUCCESS(status)) state.handFlow = handFlow;
            return status;
        }
        case IOCTL_SERIAL_SET_TIMEOUTS: {
            SERIAL_TIMEOUTS timeouts;
            if (!Input(irp, &timeouts)) return STATUS_BUFFER_TOO_SMALL;
            std::lock_guard settings(state.settingsLock);
            // Time-outs are not a tty setting: they are only stored, and any values are accepted.
            state.timeouts = timeouts;
            return STATUS_SUCCESS;
        }
        case IOCTL_SERIAL_PURGE: {
            ULONG mask;
            if (!Input(irp, &mask)) return STATUS_BUFFER_TOO_SMALL;
            return Purge(state, mask);
        }
        // Break and modem-line requests ignore any input buffer.
        case IOCTL_SERIAL_SET_BREAK_ON: return Ioctl(state.fd, TIOCSBRK, nullptr);
        case IOCTL_SERIAL_SET_BREAK_OFF: return Ioctl(state.fd, TIOCCBRK, nullptr);
        case IOCTL_SERIAL_SET_DTR: return ModemLine(state.fd, TIOCMBIS, TIOCM_DTR);
        case IOCTL_SERIAL_CLR_DTR: return ModemLine(state.fd, TIOCMBIC, TIOCM_DTR);
        case IOCTL_SERIAL_SET_RTS: return ModemLine(state.fd, TIOCMBIS, TIOCM_RTS);
        case IOCTL_SERIAL_CLR_RTS: return ModemLine(state.fd, TIOCMBIC, TIOCM_RTS);
        default: return STATUS_INVALID_DEVICE_REQUEST;
    }
}

// The requests that return a block.
NTSTATUS GetRequest(PortState& state, ULONG code, PIRP irp) {
    switch (code) {
        // Unlike SetRequest, each branch here completes the request itself, since success carries
        // output data.
        case IOCTL_SERIAL_GET_BAUD_RATE: {
            SERIAL_BAUD_RATE baud{};
            NTSTATUS status = GetBaudRate(state.fd, &baud.BaudRate);
            return NT_SUCCESS(status) ? Output(irp, baud) : CompleteRequest(irp, status);
        }
        case IOCTL_SERIAL_GET_LINE_CONTROL: {
            SERIAL_LINE_CONTROL line{};
            NTSTATUS status = GetLineControl(state.fd, &line);
            return NT_SUCCESS(status) ? Output(irp, line) : CompleteRequest(irp, status);
        }
        case IOCTL_SERIAL_GET_TIMEOUTS: {
            SERIAL_TIMEOUTS timeouts;
            {
                // Copied under settingsLock so a concurrent SET_TIMEOUTS cannot be read half
                // written.
                std::lock_guard settings(state.settingsLock);
                timeouts = state.timeouts;
            }
            return Output(irp, timeouts);
        }
        // DispatchDeviceControl sends only the four get codes here, so the default branch handles
        // GET_MODEMSTATUS.
        default: {  // IOCTL_SERIAL_GET_MODEMSTATUS
            ModemLineState lines;
            NTSTATUS status = state.lines->Read(&lines);
            // Only the status word of the reading is returned; the change counters are not part of
            // the output.
            return NT_SUCCESS(status) ? Output(irp, lines.status) : CompleteRequest(irp, status);
        }
    }
}

}  // namespace

// Wait-mask requests are served before fdLock is taken. Every other request holds fdLock shared
// for its whole run, so CloseTty's exclusive lock waits for it and the descriptor cannot be closed
// under it.
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    PortState& state = StateOf(device);
    ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    // The wait mask keeps its own open state, and completing a wait may bring the next
    // request from the completion routine above: these go to the monitor without our locks.
    switch (code) {
        case IOCTL_SERIAL_WAIT_ON_MASK: return state.monitor.Wait(irp);
        case IOCTL_SERIAL_GET_WAIT_MASK: return Output(irp, state.monitor.Mask());
        case IOCTL_SERIAL_SET_WAIT_MASK: {
            ULONG mask;
            if (!Input(irp, &mask)) return CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
            return CompleteRequest(irp, state.monitor.SetMask(mask));
        }
        default: break;
    }
    std::shared_lock shared(state.fdLock);
    // A request on a closed port fails here rather than reaching ioctl with -1.
    if (state.fd < 0) return CompleteRequest(irp, STATUS_INVALID_DEVICE_STATE);
    switch (code) {
        case IOCTL_SERIAL_GET_BAUD_RATE:
        case IOCTL_SERIAL_GET_LINE_CONTROL:
        case IOCTL_SERIAL_GET_TIMEOUTS:
        case IOCTL_SERIAL_GET_MODEMSTATUS: return GetRequest(state, code, irp);
        // Unknown codes also land here and complete with STATUS_INVALID_DEVICE_REQUEST from
        // SetRequest's default branch.
        default: return CompleteRequest(irp, SetRequest(state, code, irp));
    }
}

}  // namespace serial::posix
