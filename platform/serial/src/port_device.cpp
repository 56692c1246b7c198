/*
 * Creates the named device object for a port and answers its plug-and-play and power requests
 * itself, completing each one here and passing none of them on. CreatePortDevice names the device,
 * turns on buffered I/O and reports it as a physical device under a bus identifier. The two
 * dispatch routines keep no state and can serve any port device.
 */
#include "serial/port_device.h"

#include "nt/hosted/pnp.h"

namespace serial {

PDEVICE_OBJECT CreatePortDevice(PDRIVER_OBJECT driver, const std::string& namePrefix,
                                const std::string& bus, int number, ULONG extensionSize) {
    // The kernel name counts from zero while the bus identifier counts from one: with namePrefix
    // SimSerial and number 1 the name is \Device\SimSerial0, and the bus string gets \1 appended.
    std::u16string name = nt::hosted::Widen("\\Device\\" + namePrefix + std::to_string(number - 1));
    // UNICODE_STRING lengths are in bytes, not characters; the buffer is the local string, so it
    // has to stay alive until IoCreateDevice returns.
    UNICODE_STRING deviceName{static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                              static_cast<USHORT>(name.size() * sizeof(WCHAR)), name.data()};
    PDEVICE_OBJECT device;
    if (!NT_SUCCESS(IoCreateDevice(driver, extensionSize, &deviceName, FILE_DEVICE_SERIAL_PORT, 0,
                                   FALSE, &device))) {
        return nullptr;
    }
    // With buffered I/O, read and write data arrive in AssociatedIrp.SystemBuffer, which is where
    // the port's read and write look for them.
    device->Flags |= DO_BUFFERED_IO;
    nt::hosted::ReportPhysicalDevice(device, bus + "\\" + std::to_string(number));
    return device;
}

// The listed minor codes always succeed; any other code is completed with whatever status is
// already in the IRP.
NTSTATUS DispatchPortPnp(PDEVICE_OBJECT, PIRP irp) {
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
            irp->IoStatus.Status = STATUS_SUCCESS;
            irp->IoStatus.Information = 0;
            break;
        default:
            break;
    }
    NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Records a new device power state, then starts the next power IRP before completing this one with
// success.
NTSTATUS DispatchPortPower(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER &&
        stack->Parameters.Power.Type == DevicePowerState) {
        PoSetPowerState(device, DevicePowerState, stack->Parameters.Power.State);
    }
    PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

}  // namespace serial
