// One direction of a port's data (reads or writes): transfers run one at a time in their
// callers' threads and can be woken early by IoCancelIrp, a purge abort or the close of the
// port, through an eventfd the transfer waits on beside the tty.
#pragma once

#include <functional>
#include <mutex>

#include "nt/wdm.h"
#include "timed_io.h"

namespace serial::posix {

class TransferChannel {
public:
    TransferChannel();  // Ready() is false when no eventfd could be made
    ~TransferChannel();
    TransferChannel(const TransferChannel&) = delete;
    TransferChannel& operator=(const TransferChannel&) = delete;

    bool Ready() const { return wakeFd_ >= 0; }

    // Runs `transfer` (given the wake descriptor to wait on) for the request in the calling
    // thread at PASSIVE_LEVEL, after any transfer of this channel already running. The request
    // carries a cancel routine meanwhile; the caller completes it afterwards. A request
    // cancelled before it starts, or any after Shutdown, ends with STATUS_CANCELLED.
    TransferResult Run(PIRP irp, const std::function<TransferResult(int wakeFd)>& transfer);
    // Ends the running transfer, if any, with STATUS_CANCELLED. Up to DISPATCH_LEVEL.
    void Abort();
    // Aborts and refuses transfers until Reopen (the port is closing). PASSIVE_LEVEL.
    void Shutdown();
    void Reopen();
    // Wakes the transfer if it is the one for `irp` (for the cancel routine, which holds the
    // cancel lock). DISPATCH_LEVEL.
    void WakeIfRunning(PIRP irp);

private:
    void Wake();
    void Drain();

    std::mutex turn_;      // one transfer at a time
    KSPIN_LOCK lock_ = 0;  // current_ and closed_
    PIRP current_ = nullptr;
    bool closed_ = false;
    int wakeFd_ = -1;
};

// Wakes whichever transfer of the device's port runs for `irp`; defined with the port.
void WakeTransfersFor(PDEVICE_OBJECT device, PIRP irp);

}  // namespace serial::posix
