// The simulated serial port driver and its ports.
//
// Each port is a physical device, reported to the Plug and Play manager as the bottom of a
// stack, named "\Device\SimSerial<n-1>", with a line (sim/line) behind it: what the driver
// writes goes down the line, what arrives fills its receive buffer, and the modem lines are
// the line's. The driver serves the serial requests of a port with the platform's semantics:
// speed, line control, special characters, time-outs, flow control (none), break, DTR, RTS,
// purge, the event mask, wait-on-mask, modem status, reads and writes. It admits one open at
// a time (STATUS_ACCESS_DENIED for a second), succeeds the Plug and Play and power requests a
// port's bus driver handles, and refuses requests it does not serve with
// STATUS_INVALID_DEVICE_REQUEST.
//
// Requests run in the caller's thread at up to DISPATCH_LEVEL; pending reads and waits are
// cancellable and are completed later from the line's thread at DISPATCH_LEVEL. Reads and
// writes are buffered (data in Irp->AssociatedIrp.SystemBuffer, length in
// Parameters.Read.Length or Parameters.Write.Length), also when they were built as
// device-control requests and switched to IRP_MJ_READ or IRP_MJ_WRITE. The kernel must be
// running.
#pragma once

#include <memory>

#include "line/line.h"
#include "nt/wdm.h"

namespace serial::sim {

class Port;

// Bytes a port's receive buffer holds; bytes arriving when it is full are lost (EV_ERR).
inline constexpr std::size_t kReceiveBufferSize = 4096;

// Loads the driver into the running kernel; null on failure.
PDRIVER_OBJECT LoadDriver();

class SimPort {
public:
    // Creates port number `number` (1 = COM1) of the driver on `line`, whose port end it
    // takes; null `line`: a line of its own with nothing on its other end. Null on failure.
    static std::unique_ptr<SimPort> Create(PDRIVER_OBJECT driver, int number,
                                           std::shared_ptr<oxl::sim::Line> line = nullptr);
    // Takes the port off its line, cancels what is pending and deletes the device; the
    // function driver above must have removed its own device first. Not on the line's thread.
    ~SimPort();
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    PDEVICE_OBJECT PhysicalDevice() const { return device_; }
    // The line, with its trace of the wire.
    oxl::sim::Line& Line() const;
    // The next `count` opens fail with `status`.
    void FailOpens(NTSTATUS status, int count = 1);
    bool IsOpen() const;
    // Opens and closes seen so far.
    int Opens() const;
    int Closes() const;
    // Bytes in the receive buffer that no read has taken yet.
    std::size_t Buffered() const;

private:
    SimPort(PDEVICE_OBJECT device, std::unique_ptr<Port> port);
    PDEVICE_OBJECT device_;
    std::unique_ptr<Port> port_;
};

}  // namespace serial::sim
