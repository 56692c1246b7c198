// What a port device keeps, shared by its dispatch routines.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "serial/ntddser.h"
#include "serial/posix_port.h"
#include "transfer_channel.h"
#include "wait_mask.h"

namespace serial::posix {

struct PortState {
    std::string path;
    ModemLinesFactory modemLines;

    std::mutex openLock;  // create and close, one at a time (PASSIVE_LEVEL)
    // Held shared by every request that uses the tty or its line source, exclusively to
    // close them: a close waits for requests still using the descriptor.
    std::shared_mutex fdLock;
    int fd = -1;  // -1 while closed
    std::unique_ptr<ModemLines> lines;

    std::mutex settingsLock;  // the settings the tty does not hold itself
    SERIAL_TIMEOUTS timeouts{};
    SERIAL_CHARS chars{};
    SERIAL_HANDFLOW handFlow{};

    TransferChannel reads;
    TransferChannel writes;
    WaitMaskMonitor monitor;
};

// The device extension of a port device.
struct PortExtension {
    PortState* state;
};

PortState& StateOf(PDEVICE_OBJECT device);

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp);

// Sets the request's status block, completes it and returns the status.
NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);

}  // namespace serial::posix
