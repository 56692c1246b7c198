#include "card_io.h"

#include "serial_io.h"

namespace {

void Code(PSMARTCARD_EXTENSION sc, PUCHAR bytes, ULONG length) {
    if (sc->CardCapabilities.InversConvention) SmartcardInverseConvention(bytes, length);
}

// Whether the echo is what was sent, but for at most one character: a line error hits one
// character, and the card's answer (its check field, its procedure bytes) then tells whether
// the card heard it too; bytes that are not the echo at all differ in many.
bool EchoMatches(const UCHAR* echo, const UCHAR* sent, ULONG length) {
    ULONG differing = 0;
    for (ULONG i = 0; i < length; ++i) {
        if (echo[i] != sent[i] && ++differing > 1) return false;
    }
    return true;
}

// Reads and drops what the card is still sending, until a read ends with nothing new (the
// port's card time-outs end each read) or a reply buffer's worth has gone, so that the next
// exchange starts on a quiet line.
void DrainCard(PSMARTCARD_EXTENSION sc) {
    UCHAR dropped[MIN_BUFFER_SIZE];
    for (ULONG total = 0; total < sizeof dropped;) {
        ULONG received = 0;
        CardRead(sc, dropped, sizeof dropped - total, &received);
        if (received == 0) return;
        total += received;
    }
}

}  // namespace

NTSTATUS CardWriteWithEcho(PSMARTCARD_EXTENSION sc, PUCHAR bytes, ULONG length, PUCHAR echo) {
    // The echo may land where the bytes are: keep what was sent to hold the echo against.
    UCHAR sent[MIN_BUFFER_SIZE];
    if (length > sizeof sent) return STATUS_INVALID_BUFFER_SIZE;
    RtlCopyMemory(sent, bytes, length);
    // What an exchange that ended early left on the line (a late answer, the rest of an echo)
    // must not be read as this one's echo or answer.
    ULONG receiveClear = SERIAL_PURGE_RXCLEAR;
    sc->SmartcardReply.BufferLength = 0;
    NTSTATUS status = SerialControl(sc, IOCTL_SERIAL_PURGE, &receiveClear, sizeof receiveClear);
    if (!NT_SUCCESS(status)) return status;
    PUCHAR request = sc->SmartcardRequest.Buffer;
    sc->SmartcardRequest.Buffer = bytes;
    sc->SmartcardRequest.BufferLength = length;
    sc->SmartcardReply.BufferLength = 0;
    sc->ReaderExtension->SerialIoControlCode = SMARTCARD_WRITE;
    Code(sc, bytes, length);
    status = SerialIo(sc);
    Code(sc, bytes, length);
    sc->SmartcardRequest.Buffer = request;
    if (!NT_SUCCESS(status)) return status;
    ULONG received;
    status = CardRead(sc, echo, length, &received);
    if (status != STATUS_SUCCESS) return status;
    // Bytes of the card that were still on their way when the receive buffer was emptied come
    // before the echo; the echo itself would then be read as the card's answer (our own block
    // taken for the card's, our PTS request for its acceptance). Such an exchange is lost.
    if (received == length && EchoMatches(echo, sent, length)) return STATUS_SUCCESS;
    DrainCard(sc);
    return STATUS_DEVICE_PROTOCOL_ERROR;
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
