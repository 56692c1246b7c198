// The standard smart-card requests of a reader, served with the driver's reader callbacks.
#include <cstring>

#include "attributes.h"
#include "smclib/smclib.h"

namespace {

// The ULONG is read through memcpy, so the request buffer need not be aligned for it. Every caller
// checks for four available bytes first.
ULONG ReadUlong(const UCHAR* buffer) {
    ULONG value;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

ULONG CardState(PSMARTCARD_EXTENSION ext) {
    KIRQL irql;
    KeAcquireSpinLock(&ext->OsData->SpinLock, &irql);
    // The state is read under the spin lock that Power holds while it rewrites CurrentState.
    ULONG state = ext->ReaderCapabilities.CurrentState;
    KeReleaseSpinLock(&ext->OsData->SpinLock, irql);
    return state;
}

NTSTATUS CallReader(PSMARTCARD_EXTENSION ext, int slot) {
    PREADER_FUNCTION callback = ext->ReaderFunction[slot];
    // A reader that leaves a callback slot empty gets STATUS_NOT_SUPPORTED instead of a call
    // through null.
    if (callback == nullptr) return STATUS_NOT_SUPPORTED;
    return callback(ext);
}

NTSTATUS Power(PSMARTCARD_EXTENSION ext) {
    if (ext->IoRequest.RequestBufferLength < sizeof(ULONG)) return STATUS_INVALID_PARAMETER;
    ULONG operation = ReadUlong(ext->IoRequest.RequestBuffer);
    // Operation codes above SCARD_WARM_RESET are rejected as unknown requests before the driver
    // sees them.
    if (operation > SCARD_WARM_RESET) return STATUS_INVALID_DEVICE_REQUEST;
    if (ext->ReaderFunction[RDF_CARD_POWER] == nullptr) return STATUS_NOT_SUPPORTED;
    // Powering is refused when there is no card, before the driver's callback runs.
    if (CardState(ext) == SCARD_ABSENT) return STATUS_NO_MEDIA;
    // The driver's power callback finds the requested operation in MinorIoControlCode.
    ext->MinorIoControlCode = operation;
    if (operation == SCARD_POWER_DOWN) {
        // A power-down has no answer, so the reply buffer is hidden from the callback. A reset
        // keeps the buffer, so the callback can answer through it.
        ext->IoRequest.ReplyBuffer = nullptr;
        ext->IoRequest.ReplyBufferLength = 0;
    }
    NTSTATUS status = CallReader(ext, RDF_CARD_POWER);
    if (NT_SUCCESS(status) && operation != SCARD_POWER_DOWN) {
        // A card in the specific mode comes out of its reset with its protocol already set.
        KIRQL irql;
        KeAcquireSpinLock(&ext->OsData->SpinLock, &irql);
        // A card removed during the reset keeps its absent state rather than being marked
        // negotiable or specific.
        if (ext->ReaderCapabilities.CurrentState > SCARD_ABSENT) {
            ext->ReaderCapabilities.CurrentState =
                ext->CardCapabilities.Protocol.Selected != 0 ? SCARD_SPECIFIC : SCARD_NEGOTIABLE;
        }
        KeReleaseSpinLock(&ext->OsData->SpinLock, irql);
    }
    return status;
}

NTSTATUS SetProtocol(PSMARTCARD_EXTENSION ext) {
    if (ext->IoRequest.RequestBufferLength < sizeof(ULONG)) return STATUS_INVALID_PARAMETER;
    if (ext->IoRequest.ReplyBufferLength < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
    ULONG requested = ReadUlong(ext->IoRequest.RequestBuffer);
    if (ext->ReaderFunction[RDF_SET_PROTOCOL] == nullptr) return STATUS_NOT_SUPPORTED;
    ULONG state = CardState(ext);
    if (state == SCARD_ABSENT) return STATUS_NO_MEDIA;
    // A protocol can only be chosen once the card has answered a reset.
    if (state < SCARD_NEGOTIABLE) return STATUS_INVALID_DEVICE_STATE;
    // The offer is what both reader and card support, with RAW allowed whenever the reader
    // supports it. For example, a reader offering T0|T1 and a card offering T1 leave T1 alone.
    ULONG possible = ext->ReaderCapabilities.SupportedProtocols &
                     (ext->CardCapabilities.Protocol.Supported | SCARD_PROTOCOL_RAW);
    // A mask naming several protocols passes if any one of them is possible, and the full mask,
    // not only the possible bits, reaches the callback through MinorIoControlCode.
    if ((requested & possible) == 0) return STATUS_INVALID_DEVICE_REQUEST;
    ext->MinorIoControlCode = requested;
    return CallReader(ext, RDF_SET_PROTOCOL);
}

NTSTATUS Transmit(PSMARTCARD_EXTENSION ext) {
    if (ext->ReaderFunction[RDF_TRANSMIT] == nullptr) return STATUS_NOT_SUPPORTED;
    ULONG state = CardState(ext);
    if (state == SCARD_ABSENT) return STATUS_NO_MEDIA;
    // Transmission needs the specific state, in which a protocol has been selected.
    if (state != SCARD_SPECIFIC) return STATUS_INVALID_DEVICE_STATE;
    if (ext->IoRequest.RequestBufferLength < sizeof(SCARD_IO_REQUEST)) {
        return STATUS_INVALID_PARAMETER;
    }
    SCARD_IO_REQUEST header;
    std::memcpy(&header, ext->IoRequest.RequestBuffer, sizeof header);
    // The header is checked here before the callback runs, so a request whose header length is out
    // of range never reaches the driver.
    if (header.cbPciLength < sizeof header ||
        header.cbPciLength > ext->IoRequest.RequestBufferLength) {
        return STATUS_INVALID_PARAMETER;
    }
    // The client's protocol must overlap the one in force; a T=0 header sent to a card running T=1
    // is refused.
    if ((header.dwProtocol & ext->CardCapabilities.Protocol.Selected) == 0) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The reply needs room at least for its SCARD_IO_REQUEST header.
    if (ext->IoRequest.ReplyBufferLength < sizeof(SCARD_IO_REQUEST)) return STATUS_BUFFER_TOO_SMALL;
    return CallReader(ext, RDF_TRANSMIT);
}

NTSTATUS Serve(PSMARTCARD_EXTENSION ext, ULONG code) {
    switch (code) {
        case IOCTL_SMARTCARD_GET_ATTRIBUTE:
            // The attribute tag is the first ULONG of the request.
            if (ext->IoRequest.RequestBufferLength < sizeof(ULONG)) return STATUS_INVALID_PARAMETER;
            return GetAttribute(ext, ReadUlong(ext->IoRequest.RequestBuffer));
        case IOCTL_SMARTCARD_GET_STATE:
        case IOCTL_SMARTCARD_GET_LAST_ERROR: {
            if (ext->IoRequest.ReplyBufferLength < sizeof(ULONG)) return STATUS_BUFFER_TOO_SMALL;
            // Both answers are single ULONGs. LastError holds the status of the most recent failed
            // request, stored by SmartcardDeviceControl.
            ULONG value = code == IOCTL_SMARTCARD_GET_STATE ? CardState(ext) : ext->LastError;
            std::memcpy(ext->IoRequest.ReplyBuffer, &value, sizeof value);
            *ext->IoRequest.Information = sizeof value;
            return STATUS_SUCCESS;
        }
        case IOCTL_SMARTCARD_POWER: return Power(ext);
        case IOCTL_SMARTCARD_SET_PROTOCOL: return SetProtocol(ext);
        case IOCTL_SMARTCARD_TRANSMIT: return Transmit(ext);
        case IOCTL_SMARTCARD_EJECT: return CallReader(ext, RDF_CARD_EJECT);
        case IOCTL_SMARTCARD_SWALLOW: return CallReader(ext, RDF_READER_SWALLOW);
        case IOCTL_SMARTCARD_CONFISCATE: return CallReader(ext, RDF_CARD_CONFISCATE);
        // Attributes can be read through this path but never written.
        case IOCTL_SMARTCARD_SET_ATTRIBUTE: return STATUS_NOT_SUPPORTED;
        default: break;
    }
    // Codes that no case claims go to the driver only when IsVendorRequest accepts them and the
    // vendor callback exists; every other code is invalid.
    if (IsVendorRequest(code) && ext->ReaderFunction[RDF_IOCTL_VENDOR] != nullptr) {
        return CallReader(ext, RDF_IOCTL_VENDOR);
    }
    return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    // A failed request reports no data, whatever a callback left in Information.
    if (!NT_SUCCESS(status)) irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

bool Satisfied(ULONG state, bool wantPresent) {
    // Presence means any state above SCARD_ABSENT.
    return wantPresent ? state > SCARD_ABSENT : state == SCARD_ABSENT;
}

// A presence or absence request: answered at once when the card is already as asked,
// otherwise held in OsData->NotificationIrp for the driver's card tracking to complete.
NTSTATUS WaitForCardChange(PSMARTCARD_EXTENSION ext, PIRP irp, bool wantPresent) {
    PSMARTCARD_OS_DATA osData = ext->OsData;
    // If the card is already as asked, the request is completed at once without arming card
    // tracking.
    if (Satisfied(CardState(ext), wantPresent)) return Complete(irp, STATUS_SUCCESS);
    // Without a tracking callback the wait could never end, so the request is refused.
    if (ext->ReaderFunction[RDF_CARD_TRACKING] == nullptr) {
        return Complete(irp, STATUS_NOT_SUPPORTED);
    }
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Only one notification request is held at a time, guarded by the cancel spin lock; a second
    // waiter gets STATUS_DEVICE_BUSY.
    if (osData->NotificationIrp != nullptr) {
        IoReleaseCancelSpinLock(irql);
        return Complete(irp, STATUS_DEVICE_BUSY);
    }
    // The IRP is marked pending and stored in NotificationIrp before card tracking is armed.
    IoMarkIrpPending(irp);
    osData->NotificationIrp = irp;
    IoReleaseCancelSpinLock(irql);

    // The tracking callback runs under ReaderLock, so it never overlaps a request being served by
    // SmartcardDeviceControl.
    KeWaitForSingleObject(&osData->ReaderLock, Executive, KernelMode, FALSE, nullptr);
    CallReader(ext, RDF_CARD_TRACKING);
    KeSetEvent(&osData->ReaderLock, IO_NO_INCREMENT, FALSE);

    // A change between the first look and the arming would otherwise wait for the next one.
    if (Satisfied(CardState(ext), wantPresent)) {
        IoAcquireCancelSpinLock(&irql);
        // If clearing the cancel routine returns null, either none was set or cancellation has
        // already taken the IRP, and then it is left where it is.
        bool claimed = osData->NotificationIrp == irp && IoSetCancelRoutine(irp, nullptr) != nullptr;
        if (claimed) osData->NotificationIrp = nullptr;
        IoReleaseCancelSpinLock(irql);
        if (claimed) Complete(irp, STATUS_SUCCESS);
    }
    // STATUS_PENDING is returned even when the IRP was completed just above, because
    // IoMarkIrpPending was already called on it.
    return STATUS_PENDING;
}

}  // namespace

NTSTATUS SmartcardDeviceControl(PSMARTCARD_EXTENSION ext, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    // Information starts at 0, so a request that writes no answer reports no data.
    irp->IoStatus.Information = 0;
    // Without OsData there is no lock to serialize requests on; SmartcardExit sets OsData to null.
    if (ext->OsData == nullptr) return Complete(irp, STATUS_DEVICE_NOT_CONNECTED);
    if (code == IOCTL_SMARTCARD_IS_PRESENT || code == IOCTL_SMARTCARD_IS_ABSENT) {
        // Presence and absence requests are served before ReaderLock is taken, so a pending wait
        // does not hold the lock.
        return WaitForCardChange(ext, irp, code == IOCTL_SMARTCARD_IS_PRESENT);
    }
    auto* buffer = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    PSMARTCARD_OS_DATA osData = ext->OsData;
    // ReaderLock is an auto-reset event created signaled, so it lets one request at a time through
    // to the reader.
    KeWaitForSingleObject(&osData->ReaderLock, Executive, KernelMode, FALSE, nullptr);
    ext->MajorIoControlCode = code;
    // Request and reply both point at SystemBuffer, so they share memory. A null buffer gives both
    // a length of 0.
    ext->IoRequest.RequestBuffer = buffer;
    ext->IoRequest.RequestBufferLength =
        buffer == nullptr ? 0 : stack->Parameters.DeviceIoControl.InputBufferLength;
    ext->IoRequest.ReplyBuffer = buffer;
    ext->IoRequest.ReplyBufferLength =
        buffer == nullptr ? 0 : stack->Parameters.DeviceIoControl.OutputBufferLength;
    ext->IoRequest.Information = &irp->IoStatus.Information;
    NTSTATUS status = Serve(ext, code);
    // Nothing of the finished request may be reached through the context any more.
    ext->IoRequest.RequestBuffer = nullptr;
    ext->IoRequest.RequestBufferLength = 0;
    ext->IoRequest.ReplyBuffer = nullptr;
    ext->IoRequest.ReplyBufferLength = 0;
    ext->IoRequest.Information = nullptr;
    // Failure statuses are stored for IOCTL_SMARTCARD_GET_LAST_ERROR before the lock is released,
    // so the next request sees them.
    if (!NT_SUCCESS(status)) ext->LastError = static_cast<ULONG>(status);
    KeSetEvent(&osData->ReaderLock, IO_NO_INCREMENT, FALSE);
    // The IRP is completed only after ReaderLock has been released.
    return Complete(irp, status);
}
