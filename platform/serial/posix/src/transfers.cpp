// Reads and writes: buffered, lengths from the read or write parameters.
#include <mutex>

#include "port_state.h"

namespace serial::posix {
namespace {

// transfer: ReadWithTimeouts or WriteWithTimeouts.
template <typename Transfer>
NTSTATUS RunTransfer(PortState& state, TransferChannel& channel, PIRP irp, ULONG length,
                     Transfer transfer) {
    auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    // Checked before the buffer, so a zero-length request with no system buffer still succeeds.
    if (length == 0) return CompleteRequest(irp, STATUS_SUCCESS);
    if (buffer == nullptr) return CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    // Held until the request is completed, so nothing taking fdLock exclusively can change fd
    // while the transfer runs.
    std::shared_lock shared(state.fdLock);
    if (state.fd < 0) return CompleteRequest(irp, STATUS_INVALID_DEVICE_STATE);
    SERIAL_TIMEOUTS timeouts;
    {
        std::lock_guard settings(state.settingsLock);
        // Copied once, so a time-out change made during a transfer only affects the next one.
        timeouts = state.timeouts;
    }
    int fd = state.fd;
    // Run executes the lambda before it returns, so the captured references stay valid. Transfers
    // of the same channel run one after another.
    TransferResult result = channel.Run(irp, [&](int wakeFd) {
        return transfer(fd, wakeFd, buffer, length, timeouts);
    });
    // The count goes into Information even with STATUS_TIMEOUT, so the caller sees the partial
    // data.
    return CompleteRequest(irp, result.status, result.count);
}

}  // namespace

NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) {
    PortState& state = StateOf(device);
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    return RunTransfer(state, state.reads, irp, length, ReadWithTimeouts);
}

NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp) {
    PortState& state = StateOf(device);
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    return RunTransfer(state, state.writes, irp, length, WriteWithTimeouts);
}

}  // namespace serial::posix
