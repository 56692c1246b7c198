// The port driver for real serial devices: a driver of the hosted kernel whose devices are
// physical devices over a tty (/dev/ttyS*, /dev/ttyUSB*, ...), so a reader driver attached
// above reaches a real reader only through requests.
//
// Each port is a physical device named "\Device\PosixSerial<n-1>". The create request opens
// the tty (exclusively: a second create gets STATUS_ACCESS_DENIED, and TIOCEXCL keeps other
// processes out) in raw mode, 8 data bits, no parity, no flow control, at the speed the tty
// had, with all time-outs zero; the close request closes it. Served requests:
//   serial controls  baud rate and line control (set and get; get reads the device back),
//                    special characters, time-outs (set and get), flow control, break on
//                    and off, DTR and RTS set and clear, modem status, purge, wait mask (set
//                    and get) and wait-on-mask for the modem-line events CTS, DSR, RING, RLSD;
//   read and write   buffered: the data is in Irp->AssociatedIrp.SystemBuffer and the length
//                    in Parameters.Read.Length / Parameters.Write.Length (a reader driver
//                    builds them as device-control requests and switches the major function).
// Anything else completes with STATUS_INVALID_DEVICE_REQUEST. Plug and Play and power
// requests succeed as a bus driver's would.
//
// Threads and levels: create, close, cleanup, reads, writes and the control requests run in
// the caller's thread at PASSIVE_LEVEL; reads and writes block that thread until they end
// (count reached, time-out, cancellation with IoCancelIrp, a purge abort or the close of the
// port). GET_MODEMSTATUS and WAIT_ON_MASK may also be sent at DISPATCH_LEVEL (from a
// completion routine): they never block. A pending wait-on-mask is completed by the port's
// monitor thread at DISPATCH_LEVEL, by SET_WAIT_MASK, by its cancel routine, or by the
// cleanup or close of the port.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "nt/wdm.h"
#include "serial/modem_lines.h"

namespace serial::posix {

// Loads the driver ("PosixSerial") into the running kernel; null on failure.
PDRIVER_OBJECT LoadDriver();

// Makes the modem-line source for a newly opened tty (fd stays open while the source lives).
using ModemLinesFactory = std::function<std::unique_ptr<ModemLines>(int fd)>;

struct PosixPortOptions {
    ModemLinesFactory modemLines;  // empty: OpenTtyModemLines
};

struct PortState;

class PosixPort {
public:
    // Creates port number `number` (1 = COM1) of the driver over the tty at devicePath, which
    // is opened only when the port is; null if the device object cannot be created.
    static std::unique_ptr<PosixPort> Create(PDRIVER_OBJECT driver, int number,
                                             const std::string& devicePath,
                                             PosixPortOptions options = {});
    // Closes the tty if a client left it open and deletes the port's device; any function
    // driver above must have removed its own device first.
    ~PosixPort();
    PosixPort(const PosixPort&) = delete;
    PosixPort& operator=(const PosixPort&) = delete;

    PDEVICE_OBJECT PhysicalDevice() const { return device_; }
    bool IsOpen() const;

private:
    PosixPort(PDEVICE_OBJECT device, PortState* state) : device_(device), state_(state) {}
    PDEVICE_OBJECT device_;
    PortState* state_;
};

}  // namespace serial::posix
