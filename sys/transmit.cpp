// Transmission: T=1 and raw blocks framed by the library, the T=0 procedure-byte handshake
// done here. The reader echoes every byte written; the echo is read back before the answer.
// SleepMicroseconds is a thread sleep: the waits here are long (a waiting time or more).
#include "orvioxl3.h"
#include "card_io.h"

namespace {

// A card may ask for more time with null bytes; past this many in a row it is taken as hung.
constexpr ULONG kMaxNullBytes = 100;
// The card's bytes arrive decoded, so an inverse-convention card's null byte (0xF9 on the
// wire) reads as this one too.
constexpr UCHAR kNullByte = 0x60;
constexpr ULONG kT1Prologue = 3;

void SleepMicroseconds(ULONGLONG microseconds) {
    if (microseconds == 0) return;
    LARGE_INTEGER interval{-10LL * static_cast<LONGLONG>(microseconds)};
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// Reads one T=1 block (prologue, information field, check field) into the reply buffer; a
// block that does not come leaves an empty reply for the library to judge.
NTSTATUS ReadT1Block(PSMARTCARD_EXTENSION sc) {
    SMARTCARD_REPLY& reply = sc->SmartcardReply;
    if (sc->T1.Wtx != 0) {
        SleepMicroseconds(static_cast<ULONGLONG>(sc->T1.Wtx) * sc->CardCapabilities.T1.BWT);
    }
    ULONG received;
    NTSTATUS status = CardRead(sc, reply.Buffer, kT1Prologue, &received);
    if (status == STATUS_TIMEOUT) {
        reply.BufferLength = 0;
        return STATUS_SUCCESS;
    }
    if (!NT_SUCCESS(status)) return status;
    ULONG rest = reply.Buffer[2] + ((sc->CardCapabilities.T1.EDC & 1) ? 2u : 1u);
    if (kT1Prologue + rest > reply.BufferSize) return STATUS_BUFFER_TOO_SMALL;
    status = CardRead(sc, reply.Buffer + kT1Prologue, rest, &received);
    if (status == STATUS_TIMEOUT) {
        reply.BufferLength = 0;
        return STATUS_SUCCESS;
    }
    if (!NT_SUCCESS(status)) return status;
    reply.BufferLength = kT1Prologue + received;
    return STATUS_SUCCESS;
}

NTSTATUS TransmitBlocks(PSMARTCARD_EXTENSION sc) {
    const ULONG protocol = sc->CardCapabilities.Protocol.Selected;
    for (;;) {
        sc->SmartcardRequest.BufferLength = 0;
        NTSTATUS status = protocol == SCARD_PROTOCOL_T1 ? SmartcardT1Request(sc)
                                                        : SmartcardRawRequest(sc);
        if (!NT_SUCCESS(status)) return status;
        status = CardWriteWithEcho(sc, sc->SmartcardRequest.Buffer, sc->SmartcardRequest.BufferLength,
                               sc->SmartcardReply.Buffer);
        if (status != STATUS_SUCCESS) return status;
        if (protocol == SCARD_PROTOCOL_T1) {
            status = ReadT1Block(sc);
            if (!NT_SUCCESS(status)) return status;
            status = SmartcardT1Reply(sc);
        } else {
            status = SmartcardRawReply(sc);
        }
        if (status != STATUS_MORE_PROCESSING_REQUIRED) return status;
    }
}

// The T=0 handshake: procedure bytes decide how much of the command goes next.
NTSTATUS T0Exchange(PSMARTCARD_EXTENSION sc) {
    SMARTCARD_REQUEST& request = sc->SmartcardRequest;
    SMARTCARD_REPLY& reply = sc->SmartcardReply;
    const UCHAR ins = request.Buffer[1];
    ULONG remaining = request.BufferLength;
    ULONG expected = sc->T0.Le + 2;
    if (expected > reply.BufferSize) return STATUS_BUFFER_TOO_SMALL;
    ULONG chunk = 5;  // the header
    ULONG sent = 0;
    ULONG nullBytes = 0;
    bool waiting = false;
    NTSTATUS status = STATUS_SUCCESS;
    reply.BufferLength = 0;
    for (;;) {
        if (!waiting && chunk != 0) {
            PUCHAR at = request.Buffer + sent;
            status = CardWriteWithEcho(sc, at, chunk, at);
            if (status != STATUS_SUCCESS) return status;
            sent += chunk;
            remaining -= chunk;
        }
        UCHAR procedure;
        ULONG received;
        status = CardRead(sc, &procedure, 1, &received);
        if (status != STATUS_SUCCESS) return status;
        waiting = false;
        if (procedure == ins || (ins != 0xFF && procedure == ins + 1)) {
            chunk = remaining;
        } else if (procedure == static_cast<UCHAR>(~ins) ||
                   procedure == static_cast<UCHAR>(~(ins + 1))) {
            chunk = remaining != 0 ? 1 : 0;
        } else if (procedure == kNullByte) {
            if (++nullBytes > kMaxNullBytes) return STATUS_IO_TIMEOUT;
            // One waiting time, rounded down to clock ticks plus one tick.
            ULONGLONG tick = KeQueryTimeIncrement();
            ULONGLONG wait100ns = ((sc->CardCapabilities.T0.WT * 10ULL / tick) + 1) * tick;
            LARGE_INTEGER interval{-static_cast<LONGLONG>(wait100ns)};
            KeDelayExecutionThread(KernelMode, FALSE, &interval);
            waiting = true;
            continue;
        } else {
            reply.Buffer[0] = procedure;
            status = CardRead(sc, reply.Buffer + 1, 1, &received);
            reply.BufferLength = 2;
            remaining = 0;
            expected = 0;
        }
        if (remaining != 0) continue;
        if (!NT_SUCCESS(status)) return status;
        break;
    }
    if (expected != 0) {
        ULONG received;
        status = CardRead(sc, reply.Buffer, expected, &received);
        reply.BufferLength = received;
    }
    return status;
}

}  // namespace

NTSTATUS ReaderTransmitT0(PSMARTCARD_EXTENSION sc) {
    NTSTATUS status = SmartcardT0Request(sc);
    if (!NT_SUCCESS(status)) return status;
    status = T0Exchange(sc);
    if (status == STATUS_TIMEOUT) return STATUS_IO_TIMEOUT;
    if (!NT_SUCCESS(status)) return status;
    return SmartcardT0Reply(sc);
}

NTSTATUS ReaderTransmit(PSMARTCARD_EXTENSION sc) {
    sc->SmartcardRequest.BufferLength = 0;
    NTSTATUS status;
    switch (sc->CardCapabilities.Protocol.Selected) {
        case SCARD_PROTOCOL_T0: return ReaderTransmitT0(sc);
        case SCARD_PROTOCOL_T1:
        case SCARD_PROTOCOL_RAW: status = TransmitBlocks(sc); break;
        default: return STATUS_INVALID_DEVICE_REQUEST;
    }
    return status == STATUS_TIMEOUT ? STATUS_IO_TIMEOUT : status;
}
