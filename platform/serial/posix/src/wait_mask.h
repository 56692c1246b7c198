// The wait mask of a port and its one wait-on-mask request.
//
// While the port is open and a non-zero mask has been set, a monitor thread of the port
// blocks in the line source's WaitForChange (no polling), reads the lines after each change
// and adds the masked events to the events seen since the mask was set or the last wait
// ended. A wait completes with those events as soon as there are any: at once if they came
// before the wait, else from the monitor thread at DISPATCH_LEVEL. Setting the mask completes
// a pending wait with events 0 and forgets the events seen. A wait sent while the mask is 0
// completes at once with events 0, so a loop that cleared the mask between two waits ends
// too. A second wait while one is pending is refused (STATUS_INVALID_PARAMETER). When the
// line source fails, the pending wait and every later one complete with its status until the
// port is closed.
//
// Lock order: the kernel's cancel lock, then the monitor's spin lock. Requests are completed
// with no lock held.
#pragma once

#include <mutex>
#include <thread>

#include "nt/wdm.h"
#include "serial/modem_lines.h"

namespace serial::posix {

class WaitMaskMonitor {
public:
    WaitMaskMonitor();
    ~WaitMaskMonitor();  // the monitor must be closed
    WaitMaskMonitor(const WaitMaskMonitor&) = delete;
    WaitMaskMonitor& operator=(const WaitMaskMonitor&) = delete;

    // The port opened with this line source (owned by the caller until Close has returned).
    // PASSIVE_LEVEL.
    void Open(ModemLines* lines);
    // Completes a pending wait with STATUS_CANCELLED, stops the monitor thread and waits for
    // it and for any cancel routine still using the monitor. PASSIVE_LEVEL.
    void Close();
    // Completes a pending wait with STATUS_CANCELLED (the handle is being cleaned up); the
    // mask and the thread stay. PASSIVE_LEVEL.
    void CancelWait();

    // SET_WAIT_MASK. Only the modem-line events (CTS, DSR, RING, RLSD) are served: other
    // known events give STATUS_NOT_SUPPORTED, unknown bits STATUS_INVALID_PARAMETER. A
    // non-zero mask needs a readable line source (its status otherwise). PASSIVE_LEVEL.
    NTSTATUS SetMask(ULONG mask);
    // GET_WAIT_MASK. Up to DISPATCH_LEVEL.
    ULONG Mask();
    // WAIT_ON_MASK, from a dispatch routine at up to DISPATCH_LEVEL: completes the request
    // (returning its status) or leaves it pending with a cancel routine (STATUS_PENDING).
    // The request's system buffer receives the 32-bit events.
    NTSTATUS Wait(PIRP irp);

private:
    void Run();
    PIRP TakePendingLocked();
    static void CancelRoutine(PDEVICE_OBJECT device, PIRP irp);

    std::mutex control_;  // Open, Close and the thread's start (PASSIVE_LEVEL callers)
    std::thread thread_;
    KSPIN_LOCK lock_ = 0;  // what follows
    ModemLines* lines_ = nullptr;
    bool open_ = false;
    ULONG mask_ = 0;
    ULONG seen_ = 0;  // masked events not yet reported
    ModemLineState last_{};
    PIRP pending_ = nullptr;
    NTSTATUS failure_ = STATUS_SUCCESS;
};

// The monitor of a port's device, for the cancel routine; defined with the port.
WaitMaskMonitor& MonitorOf(PDEVICE_OBJECT device);

}  // namespace serial::posix
