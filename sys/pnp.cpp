// Plug and Play requests: start, stop and removal of a reader, and the pause gate.
#include "event_log.h"
#include "orvioxl3.h"
#include "port_requests.h"
#include "serial_io.h"

#include <atomic>

namespace {

void OpenGate(PDEVICE_EXTENSION ext) {
    KIRQL irql;
    KeAcquireSpinLock(&ext->GateLock, &irql);
    ext->ActiveRequests = 0;
    KeReleaseSpinLock(&ext->GateLock, irql);
    KeSetEvent(&ext->StartedEvent, IO_NO_INCREMENT, FALSE);
}

// Pauses the device-control path unless a request is in progress.
NTSTATUS CloseGate(PDEVICE_EXTENSION ext) {
    KIRQL irql;
    KeAcquireSpinLock(&ext->GateLock, &irql);
    if (ext->ActiveRequests > 0) {
        KeReleaseSpinLock(&ext->GateLock, irql);
        return STATUS_DEVICE_BUSY;
    }
    ext->ActiveRequests = -1;
    KeClearEvent(&ext->StartedEvent);
    KeReleaseSpinLock(&ext->GateLock, irql);
    return STATUS_SUCCESS;
}

bool HandleOpen(PDEVICE_EXTENSION ext) { return KeReadStateEvent(&ext->ClosedEvent) == 0; }

}  // namespace

NTSTATUS ReaderStartDevice(PDEVICE_OBJECT deviceObject) {
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    PSMARTCARD_EXTENSION sc = &ext->SmartcardExtension;
    NTSTATUS status = SendPortFileRequest(deviceObject, IRP_MJ_CREATE);
    if (NT_SUCCESS(status)) {
        // From here the port is open, and the tracking loop may close it again at any time
        // (a reader already unplugged): the event and the interface are set before the loop
        // starts, so that its end always has the last word.
        KeClearEvent(&ext->PortClosedEvent);
        status = ConfigurePort(sc);
        if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&ext->InterfaceName, TRUE);
        if (NT_SUCCESS(status)) status = StartCardTracking(sc);
        if (NT_SUCCESS(status)) {
            OpenGate(ext);
        } else {
            // The loop did not start, so nothing else will close the port.
            ReaderClosePortWorker(deviceObject);
        }
    }
    if (status == STATUS_SHARED_IRQ_BUSY) {
        SmartcardLogError(deviceObject, ORVIOXL3_CANT_SHARE_IRQ, nullptr,
                          static_cast<ULONG>(STATUS_SHARED_IRQ_BUSY));
    }
    return status;
}

void ReaderStopDevice(PSMARTCARD_EXTENSION sc) {
    PDEVICE_EXTENSION ext = DeviceExtensionOf(sc);
    if (KeReadStateEvent(&ext->PortClosedEvent) != 0) return;
    // With no events to wait for, the port ends the tracking wait; the loop then closes the
    // port and signals the event.
    ULONG noEvents = 0;
    std::atomic_ref<ULONG>(sc->ReaderExtension->WaitMask).store(0);
    sc->SmartcardReply.BufferLength = 0;
    SerialControl(sc, IOCTL_SERIAL_SET_WAIT_MASK, &noEvents, sizeof noEvents);
    KeWaitForSingleObject(&ext->PortClosedEvent, Executive, KernelMode, FALSE, nullptr);
}

NTSTATUS ReaderDispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp) {
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    PSMARTCARD_EXTENSION sc = &ext->SmartcardExtension;
    PDEVICE_OBJECT port = sc->ReaderExtension->PortDevice;

    NTSTATUS status = SmartcardAcquireRemoveLock(sc);
    if (!NT_SUCCESS(status)) {
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    irp->IoStatus.Information = 0;

    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case IRP_MN_START_DEVICE:
            status = CallPortDriver(port, irp);
            if (NT_SUCCESS(status)) status = ReaderStartDevice(deviceObject);
            break;

        case IRP_MN_QUERY_REMOVE_DEVICE:
            status = IoSetDeviceInterfaceState(&ext->InterfaceName, FALSE);
            if (!NT_SUCCESS(status)) break;
            if (HandleOpen(ext)) {
                IoSetDeviceInterfaceState(&ext->InterfaceName, TRUE);
                status = STATUS_UNSUCCESSFUL;
                break;
            }
            status = CallPortDriver(port, irp);
            break;

        case IRP_MN_REMOVE_DEVICE:
            // The device is gone after this; the port below still gets the request.
            ReaderRemoveDevice(deviceObject);
            status = CallPortDriver(port, irp);
            irp->IoStatus.Status = status;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return status;

        case IRP_MN_CANCEL_REMOVE_DEVICE:
            status = CallPortDriver(port, irp);
            if (NT_SUCCESS(status)) status = IoSetDeviceInterfaceState(&ext->InterfaceName, TRUE);
            break;

        case IRP_MN_STOP_DEVICE:
            ReaderStopDevice(sc);
            status = CallPortDriver(port, irp);
            break;

        case IRP_MN_QUERY_STOP_DEVICE:
            status = CloseGate(ext);
            if (NT_SUCCESS(status)) status = CallPortDriver(port, irp);
            break;

        case IRP_MN_CANCEL_STOP_DEVICE:
            status = CallPortDriver(port, irp);
            if (NT_SUCCESS(status)) OpenGate(ext);
            break;

        default:
            IoSkipCurrentIrpStackLocation(irp);
            status = IoCallDriver(port, irp);
            SmartcardReleaseRemoveLock(sc);
            return status;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    SmartcardReleaseRemoveLock(sc);
    return status;
}

