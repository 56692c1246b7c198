// What every port driver of the hosted kernel does alike: its ports are physical devices, so
// it answers the Plug and Play and power requests a bus driver answers for its own devices.
#pragma once

#include <string>

#include "nt/wdm.h"

namespace serial {

// Creates a port's device "\Device\<namePrefix><number - 1>" with a zero-filled extension of
// `extensionSize` bytes, buffered I/O, and reports it as a physical device with the instance
// path "<bus>\<number>". Null on failure.
PDEVICE_OBJECT CreatePortDevice(PDRIVER_OBJECT driver, const std::string& namePrefix,
                                const std::string& bus, int number, ULONG extensionSize);

// Succeeds start, stop, removal and their queries and cancellations; any other request keeps
// the status it came with, as a bus driver leaves what it does not handle.
NTSTATUS DispatchPortPnp(PDEVICE_OBJECT device, PIRP irp);

// Records a device power state it is set to and succeeds every power request.
NTSTATUS DispatchPortPower(PDEVICE_OBJECT device, PIRP irp);

}  // namespace serial
