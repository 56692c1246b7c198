#include "card_io.h"

#include "serial_io.h"

namespace {

void Code(PSMARTCARD_EXTENSION sc, PUCHAR bytes, ULONG length) {
    if (sc->CardCapabilities.InversConvention) SmartcardInverseConvention(bytes, length);
}

}  // namespace

NTSTATUS CardWriteWithEcho(PSMARTCARD_EXTENSION sc, PUCHAR bytes, ULONG length, PUCHAR echo) {
    // What an exchange that ended early left on the line (a late answer, the rest of an echo)
    // must not be read as this one's echo or answer.
    ULONG receiveClear = SERIAL_PURGE_RXCLEAR;
    sc->SmartcardReply.BufferLength = 0;
    NTSTATUS purged = SerialControl(sc, IOCTL_SERIAL_PURGE, &receiveClear, sizeof receiveClear);
    if (!NT_SUCCESS(purged)) return purged;
    PUCHAR request = sc->SmartcardRequest.Buffer;
    sc->SmartcardRequest.Buffer = bytes;
    sc->SmartcardRequest.BufferLength = length;
    sc->SmartcardReply.BufferLength = 0;
    sc->ReaderExtension->SerialIoControlCode = SMARTCARD_WRITE;
    Code(sc, bytes, length);
    NTSTATUS status = SerialIo(sc);
    Code(sc, bytes, length);
    sc->SmartcardRequest.Buffer = request;
    if (!NT_SUCCESS(status)) return status;
    ULONG received;
    status = CardRead(sc, echo, length, &received);
    return status;
}

NTSTATUS CardRead(PSMARTCARD_EXTENSION sc, PUCHAR into, ULONG count, ULONG* received) {
    PUCHAR reply = sc->SmartcardReply.Buffer;
    sc->SmartcardRequest.BufferLength = 0;
    sc->SmartcardReply.Buffer = into;
    sc->SmartcardReply.BufferLength = count;
    sc->ReaderExtension->SerialIoControlCode = SMARTCARD_READ;
    NTSTATUS status = SerialIo(sc);
    *received = sc->SmartcardReply.BufferLength;
    sc->SmartcardReply.Buffer = reply;
    Code(sc, into, *received);
    return status;
}
