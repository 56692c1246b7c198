// Card presence tracking: one request kept at the port, alternating between a wait for a
// change of CTS or DSR and a read of the modem status, turned into the library's card state.
#include <atomic>

#include "orvioxl3.h"

namespace {

constexpr ULONG kTrackedEvents = SERIAL_EV_CTS | SERIAL_EV_DSR;
// The wait-on-mask code with METHOD_NEITHER, so the kernel copies no buffers: the port
// writes straight into the reader extension.
constexpr ULONG kWaitOnMaskNeither = (IOCTL_SERIAL_WAIT_ON_MASK & ~3u) | METHOD_NEITHER;

std::atomic_ref<ULONG> WaitMaskOf(PREADER_EXTENSION reader) {
    return std::atomic_ref<ULONG>(reader->WaitMask);
}

// The card state table: DSR is the reader, CTS the card. Called under OsData->SpinLock.
void ApplyModemStatus(PSMARTCARD_EXTENSION sc) {
    PREADER_EXTENSION reader = sc->ReaderExtension;
    ULONG status = reader->ModemStatus;
    if ((status & SERIAL_DSR_STATE) == 0) {
        WaitMaskOf(reader).store(0);  // the reader is gone: end the loop
        return;
    }
    if (status & SERIAL_CTS_STATE) {
        sc->ReaderCapabilities.CurrentState = SCARD_SWALLOWED;
    } else {
        sc->ReaderCapabilities.CurrentState = SCARD_ABSENT;
        sc->CardCapabilities.ATR.Length = 0;
    }
    sc->CardCapabilities.Protocol.Selected = 0;
}

}  // namespace

NTSTATUS TrackingCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* sc = static_cast<PSMARTCARD_EXTENSION>(context);
    PDEVICE_EXTENSION ext = DeviceExtensionOf(sc);
    PREADER_EXTENSION reader = sc->ReaderExtension;

    KIRQL irql;
    KeAcquireSpinLock(&sc->OsData->SpinLock, &irql);
    if (!reader->PowerOperationActive) ReaderCompleteNotification(sc);
    // A port that fails the tracking requests would keep the loop turning for ever; its
    // answers mean nothing, so the loop ends as when the reader goes.
    if (!NT_SUCCESS(irp->IoStatus.Status)) {
        WaitMaskOf(reader).store(0);
    } else if (reader->ModemStatusRequested) {
        ApplyModemStatus(sc);
    }
    KeReleaseSpinLock(&sc->OsData->SpinLock, irql);

    if (WaitMaskOf(reader).load() == 0) {
        ExQueueWorkItem(&ext->CloseWorkItem, DelayedWorkQueue);
        return STATUS_SUCCESS;  // the kernel finishes and frees the request
    }

    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    next->MinorFunction = 0;
    next->Parameters.DeviceIoControl.OutputBufferLength = sizeof(ULONG);
    next->Parameters.DeviceIoControl.InputBufferLength = 0;
    if (!reader->ModemStatusRequested) {
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_SERIAL_GET_MODEMSTATUS;
        irp->AssociatedIrp.SystemBuffer = &reader->ModemStatus;
        reader->ModemStatusRequested = TRUE;
    } else {
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_SERIAL_WAIT_ON_MASK;
        irp->AssociatedIrp.SystemBuffer = &reader->WaitMask;
        reader->ModemStatusRequested = FALSE;
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoSetCompletionRoutine(irp, TrackingCompletion, sc, TRUE, TRUE, TRUE);
    IoCallDriver(reader->PortDevice, irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS StartCardTracking(PSMARTCARD_EXTENSION sc) {
    PREADER_EXTENSION reader = sc->ReaderExtension;
    WaitMaskOf(reader).store(kTrackedEvents);
    reader->ModemStatusRequested = FALSE;

    KeClearEvent(&reader->TrackingEvent);
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_SERIAL_SET_WAIT_MASK, reader->PortDevice,
                                             &reader->WaitMask, sizeof(ULONG), nullptr, 0, FALSE,
                                             &reader->TrackingEvent, &reader->TrackingIoStatus);
    reader->TrackingIrp = irp;
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    IoCallDriver(reader->PortDevice, irp);
    // Pending or not, the kernel fills the status block and signals the event when done.
    KeWaitForSingleObject(&reader->TrackingEvent, Executive, KernelMode, FALSE, nullptr);
    if (reader->TrackingIoStatus.Status != STATUS_SUCCESS) return reader->TrackingIoStatus.Status;

    KeClearEvent(&reader->TrackingEvent);
    irp = IoBuildDeviceIoControlRequest(kWaitOnMaskNeither, reader->PortDevice,
                                        &reader->WaitMask, sizeof(ULONG), &reader->WaitMask,
                                        sizeof(ULONG), FALSE, &reader->TrackingEvent,
                                        &reader->TrackingIoStatus);
    reader->TrackingIrp = irp;
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    TrackingCompletion(nullptr, irp, sc);
    return STATUS_SUCCESS;
}
