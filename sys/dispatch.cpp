// Create, close, cleanup and device-control requests from clients.
#include "orvioxl3.h"

namespace {

NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

void LeaveGate(PDEVICE_EXTENSION ext) {
    KIRQL irql;
    KeAcquireSpinLock(&ext->GateLock, &irql);
    ext->ActiveRequests--;
    KeReleaseSpinLock(&ext->GateLock, irql);
}

}  // namespace

NTSTATUS ReaderDispatchCreateClose(PDEVICE_OBJECT deviceObject, PIRP irp) {
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    PSMARTCARD_EXTENSION sc = &ext->SmartcardExtension;
    NTSTATUS status = STATUS_SUCCESS;
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE) {
        if (!NT_SUCCESS(SmartcardAcquireRemoveLock(sc))) {
            status = STATUS_DEVICE_REMOVED;
        } else if (KeResetEvent(&ext->ClosedEvent) == 0) {
            // Testing and resetting in one step: two opens racing cannot both find it free.
            SmartcardReleaseRemoveLock(sc);
            status = STATUS_UNSUCCESSFUL;
        }
        // A successful open keeps its remove hold until the close.
        return CompleteRequest(irp, status);
    }
    // The close's hold is given up last: once it is gone, a waiting removal may delete the
    // device, so nothing of the device or the request may be touched after it.
    KeSetEvent(&ext->ClosedEvent, IO_NO_INCREMENT, FALSE);
    CompleteRequest(irp, status);
    SmartcardReleaseRemoveLock(sc);
    return status;
}

NTSTATUS ReaderDispatchCleanup(PDEVICE_OBJECT deviceObject, PIRP irp) {
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    PSMARTCARD_OS_DATA osData = ext->SmartcardExtension.OsData;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    PIRP notification = osData->NotificationIrp;
    // Whoever takes the cancel routine away owns the request; if card tracking or a
    // cancellation got there first, it completes the request instead.
    if (notification != nullptr && IoSetCancelRoutine(notification, nullptr) != nullptr) {
        notification->CancelIrql = irql;
        ReaderCancelNotification(deviceObject, notification);
    } else {
        IoReleaseCancelSpinLock(irql);
    }
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS ReaderDispatchDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp) {
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    PSMARTCARD_EXTENSION sc = &ext->SmartcardExtension;

    KIRQL irql;
    KeAcquireSpinLock(&ext->GateLock, &irql);
    // The gate may close again between the wake-up and the lock, so look again each time.
    while (ext->ActiveRequests < 0) {
        KeReleaseSpinLock(&ext->GateLock, irql);
        KeWaitForSingleObject(&ext->StartedEvent, Executive, KernelMode, FALSE, nullptr);
        KeAcquireSpinLock(&ext->GateLock, &irql);
    }
    ext->ActiveRequests++;
    KeReleaseSpinLock(&ext->GateLock, irql);

    if (!NT_SUCCESS(SmartcardAcquireRemoveLock(sc))) {
        CompleteRequest(irp, STATUS_DEVICE_REMOVED);
        LeaveGate(ext);
        return STATUS_DEVICE_REMOVED;
    }
    NTSTATUS status = SmartcardDeviceControl(sc, irp);
    // Leave the gate while the hold still keeps the device alive.
    LeaveGate(ext);
    SmartcardReleaseRemoveLock(sc);
    return status;
}

NTSTATUS ReaderVendorIoctl(PSMARTCARD_EXTENSION sc) {
    constexpr UCHAR kAnswer[4] = {0x12, 0x34, 0xAB, 0xCD};  // 0xCDAB3412, little-endian
    if (sc->IoRequest.ReplyBuffer == nullptr || sc->IoRequest.ReplyBufferLength < sizeof kAnswer) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    RtlCopyMemory(sc->IoRequest.ReplyBuffer, kAnswer, sizeof kAnswer);
    *sc->IoRequest.Information = sizeof kAnswer;
    return STATUS_SUCCESS;
}
