// The simulated serial port driver and its ports.
//
// Each port is a physical device, reported to the Plug and Play manager as the bottom of a
// stack, named "\Device\SimSerial<n>". It admits one open at a time (STATUS_ACCESS_DENIED
// for a second), succeeds the Plug and Play and power requests a port's bus driver handles,
// and refuses the serial requests it does not serve with STATUS_INVALID_DEVICE_REQUEST.
// Runs in the caller's thread; the kernel must be running.
#pragma once

#include <memory>

#include "nt/wdm.h"

namespace serial::sim {

// Loads the driver into the running kernel; null on failure.
PDRIVER_OBJECT LoadDriver();

class SimPort {
public:
    // Creates port number `number` (1 = COM1) of the driver; null on failure.
    static std::unique_ptr<SimPort> Create(PDRIVER_OBJECT driver, int number);
    // Deletes the port's device; the function driver above must have removed its own first.
    ~SimPort();
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    PDEVICE_OBJECT PhysicalDevice() const { return device_; }
    // The next `count` opens fail with `status`.
    void FailOpens(NTSTATUS status, int count = 1);
    bool IsOpen() const;
    // Opens and closes seen so far.
    int Opens() const;
    int Closes() const;

private:
    explicit SimPort(PDEVICE_OBJECT device) : device_(device) {}
    PDEVICE_OBJECT device_;
};

}  // namespace serial::sim
