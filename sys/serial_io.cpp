/*
 * Moves bytes and control requests between the smart-card library's buffers and the serial port
 * below, and waits for each one to finish. SerialIo picks a write, a read or a device control from
 * SerialIoControlCode, then sends it. When the card has a guard time, writes go one byte per
 * request. SerialControl lends the library's request buffer to a port control code for a single
 * call. ConfigurePort sends the saved port settings in a fixed order. ApplyCardTimeouts first
 * works out the read timeouts from the card's selected protocol.
 */
#include "serial_io.h"

#include "event_log.h"

// On entry reply.BufferLength is how many bytes may be accepted. On return it is what the port
// reported in Information. Both lengths must stay within their buffer sizes, or nothing is sent.
NTSTATUS SerialIo(PSMARTCARD_EXTENSION sc) {
    SMARTCARD_REQUEST& request = sc->SmartcardRequest;
    SMARTCARD_REPLY& reply = sc->SmartcardReply;
    PREADER_EXTENSION reader = sc->ReaderExtension;
    if (reply.BufferLength > reply.BufferSize || request.BufferLength > request.BufferSize) {
        SmartcardLogError(sc->OsData->DeviceObject, ORVIOXL3_BUFFER_TOO_SMALL, nullptr, 0);
        return STATUS_BUFFER_TOO_SMALL;
    }
    const ULONG code = reader->SerialIoControlCode;
    const ULONG guardTime = sc->CardCapabilities.GT;
    ULONG k = 0;
    for (;;) {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK ioStatus{};
        PIRP irp;
        if (code == SMARTCARD_WRITE) {
            // With a guard time each request carries the single byte at request.Buffer + k.
            // Without one, the whole buffer goes in one request and the loop runs once.
            ULONG length = guardTime != 0 ? 1 : request.BufferLength;
            irp = IoBuildDeviceIoControlRequest(code, reader->PortDevice, request.Buffer + k,
                                                length, nullptr, 0, FALSE, &done, &ioStatus);
            k++;
            if (irp != nullptr) {
                PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
                // The request is built as a device control, then its stack location is rewritten
                // so the port sees a plain write.
                next->MajorFunction = IRP_MJ_WRITE;
                next->Parameters.Write.Length = length;
                next->Parameters.Write.ByteOffset.QuadPart = 0;
            }
        } else if (code == SMARTCARD_READ) {
            irp = IoBuildDeviceIoControlRequest(code, reader->PortDevice, nullptr, 0, reply.Buffer,
                                                reply.BufferLength, FALSE, &done, &ioStatus);
            if (irp != nullptr) {
                PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
                next->MajorFunction = IRP_MJ_READ;
                next->Parameters.Read.Length = reply.BufferLength;
                next->Parameters.Read.ByteOffset.QuadPart = 0;
            }
        } else {
            irp = IoBuildDeviceIoControlRequest(
                code, reader->PortDevice, request.BufferLength ? request.Buffer : nullptr,
                request.BufferLength, reply.Buffer, reply.BufferLength, FALSE, &done, &ioStatus);
        }
        if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;

        // Pending or not, the kernel fills the status block and signals once it is done.
        IoCallDriver(reader->PortDevice, irp);
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        // This is overwritten on every pass, writes included. After a byte-by-byte write it holds
        // the count of the last request only.
        reply.BufferLength = static_cast<ULONG>(ioStatus.Information);
        NTSTATUS status = ioStatus.Status;

        // With a guard time the bytes go one by one; a byte the port refused ends the
        // transfer, since the card would see a broken command.
        if (code == SMARTCARD_WRITE && guardTime != 0 && k < request.BufferLength &&
            NT_SUCCESS(status)) {
            // The guard time is used as microseconds of busy wait. With 3 bytes and a nonzero GT,
            // k goes 1, 2, 3, giving three requests and two stalls.
            KeStallExecutionProcessor(guardTime);
            continue;
        }
        return status;
    }
}

// The caller's input stands in for the library's request buffer during one SerialIo, and then the
// buffer is put back. The request length is left at 0, not at its earlier value. The reply buffer
// and its length are used as the caller set them.
NTSTATUS SerialControl(PSMARTCARD_EXTENSION sc, ULONG code, void* input, ULONG inputLength) {
    PUCHAR libraryBuffer = sc->SmartcardRequest.Buffer;
    sc->SmartcardRequest.Buffer = static_cast<PUCHAR>(input);
    sc->SmartcardRequest.BufferLength = inputLength;
    sc->ReaderExtension->SerialIoControlCode = code;
    NTSTATUS status = SerialIo(sc);
    sc->SmartcardRequest.Buffer = libraryBuffer;
    sc->SmartcardRequest.BufferLength = 0;
    return status;
}

NTSTATUS ConfigurePort(PSMARTCARD_EXTENSION sc) {
    PREADER_EXTENSION reader = sc->ReaderExtension;
    // Full reply size, so that any output a control code returns fits.
    sc->SmartcardReply.BufferLength = sc->SmartcardReply.BufferSize;
    sc->SmartcardRequest.BufferLength = 0;
    struct Step {
        ULONG code;
        void* input;
        ULONG length;
    };
    const Step steps[] = {
        {IOCTL_SERIAL_SET_BAUD_RATE, &reader->BaudRate, sizeof reader->BaudRate},
        {IOCTL_SERIAL_SET_LINE_CONTROL, &reader->LineControl, sizeof reader->LineControl},
        {IOCTL_SERIAL_SET_CHARS, &reader->SerialChars, sizeof reader->SerialChars},
        {IOCTL_SERIAL_SET_TIMEOUTS, &reader->Timeouts, sizeof reader->Timeouts},
        {IOCTL_SERIAL_SET_HANDFLOW, &reader->HandFlow, sizeof reader->HandFlow},
        {IOCTL_SERIAL_SET_BREAK_OFF, nullptr, 0},
        {IOCTL_SERIAL_SET_DTR, nullptr, 0},
        {IOCTL_SERIAL_SET_RTS, nullptr, 0},
    };
    // The first failing setting stops the loop, and the settings sent before it stay applied on
    // the port.
    for (const Step& step : steps) {
        NTSTATUS status = SerialControl(sc, step.code, step.input, step.length);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

// The selected protocol's waits are divided by 1000 into the port's millisecond fields. With
// neither T=1 nor T=0 selected, the old values stay and are only raised to the floor.
void SetCardTimeouts(PSMARTCARD_EXTENSION sc) {
    SERIAL_TIMEOUTS& timeouts = sc->ReaderExtension->Timeouts;
    const SCARD_CARD_CAPABILITIES& card = sc->CardCapabilities;
    if (card.Protocol.Selected & SCARD_PROTOCOL_T1) {
        timeouts.ReadTotalTimeoutConstant = card.T1.BWT / 1000;
        timeouts.ReadIntervalTimeout = card.T1.CWT / 1000;
    } else if (card.Protocol.Selected & SCARD_PROTOCOL_T0) {
        timeouts.ReadTotalTimeoutConstant = card.T0.WT / 1000;
        timeouts.ReadIntervalTimeout = card.T0.WT / 1000;
    }
    // Shorter waits than a few clock ticks cannot be timed by the port.
    const ULONG floor = (KeQueryTimeIncrement() / 10000) * 5;
    if (timeouts.ReadTotalTimeoutConstant < floor) timeouts.ReadTotalTimeoutConstant = floor;
    if (timeouts.ReadIntervalTimeout < floor) timeouts.ReadIntervalTimeout = floor;
}

// All port settings are sent again, not only the timeouts.
NTSTATUS ApplyCardTimeouts(PSMARTCARD_EXTENSION sc) {
    SetCardTimeouts(sc);
    return ConfigurePort(sc);
}
