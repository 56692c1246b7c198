// The pending card-change notification: armed by the library through ReaderCardTracking,
// completed by card tracking, cancelled by the client or at cleanup.
//
// Exactly one party completes it. The claim is the cancel routine: under the cancel lock,
// whoever exchanges it for none and gets it back owns the request, and clears
// OsData->NotificationIrp before letting the lock go.
#include "orvioxl3.h"

NTSTATUS ReaderCardTracking(PSMARTCARD_EXTENSION sc) {
    PSMARTCARD_OS_DATA osData = sc->OsData;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    PIRP irp = osData->NotificationIrp;
    if (irp != nullptr) {
        IoSetCancelRoutine(irp, ReaderCancelNotification);
        // A cancellation that came before the routine was in place found nothing to call;
        // finish it here, or the request would wait for the next card change.
        if (std::atomic_ref<BOOLEAN>(irp->Cancel).load() &&
            IoSetCancelRoutine(irp, nullptr) != nullptr) {
            irp->CancelIrql = irql;
            ReaderCancelNotification(osData->DeviceObject, irp);
            return STATUS_PENDING;
        }
    }
    IoReleaseCancelSpinLock(irql);
    return STATUS_PENDING;
}

void ReaderCompleteNotification(PSMARTCARD_EXTENSION sc) {
    PSMARTCARD_OS_DATA osData = sc->OsData;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    PIRP irp = osData->NotificationIrp;
    if (irp != nullptr && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        osData->NotificationIrp = nullptr;
    } else {
        irp = nullptr;
    }
    IoReleaseCancelSpinLock(irql);
    if (irp == nullptr) return;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Entered with the cancel lock held and the cancel routine already taken by the caller.
void ReaderCancelNotification(PDEVICE_OBJECT deviceObject, PIRP irp) {
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    PSMARTCARD_OS_DATA osData = ext->SmartcardExtension.OsData;
    IoSetCancelRoutine(irp, nullptr);
    if (osData->NotificationIrp == irp) osData->NotificationIrp = nullptr;
    irp->IoStatus.Information = 0;
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}
