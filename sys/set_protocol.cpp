// Protocol selection: a PTS exchange at the reset rate, then the port moved to the card's rate.
#include <cstring>

#include "orvioxl3.h"
#include "card_io.h"
#include "serial_io.h"

namespace {

constexpr ULONG kPtsLength = 4;

ULONG CardState(PSMARTCARD_EXTENSION sc) {
    KIRQL irql;
    KeAcquireSpinLock(&sc->OsData->SpinLock, &irql);
    ULONG state = sc->ReaderCapabilities.CurrentState;
    KeReleaseSpinLock(&sc->OsData->SpinLock, irql);
    return state;
}

void SetCardState(PSMARTCARD_EXTENSION sc, ULONG state) {
    KIRQL irql;
    KeAcquireSpinLock(&sc->OsData->SpinLock, &irql);
    sc->ReaderCapabilities.CurrentState = state;
    KeReleaseSpinLock(&sc->OsData->SpinLock, irql);
}

// The selected protocol as the request's 32-bit answer; the library made sure there is room.
void ReturnSelected(PSMARTCARD_EXTENSION sc) {
    if (sc->IoRequest.ReplyBuffer == nullptr || sc->IoRequest.ReplyBufferLength < sizeof(ULONG)) {
        return;
    }
    ULONG selected = sc->CardCapabilities.Protocol.Selected;
    std::memcpy(sc->IoRequest.ReplyBuffer, &selected, sizeof selected);
    *sc->IoRequest.Information = sizeof selected;
}

// Builds the PTS request for the best protocol both sides want; false when there is none.
bool BuildPts(PSMARTCARD_EXTENSION sc, ULONG requested) {
    SCARD_CARD_CAPABILITIES& card = sc->CardCapabilities;
    ULONG candidates = card.Protocol.Supported & requested;
    UCHAR pts0;
    if (candidates & SCARD_PROTOCOL_T1) {
        card.Protocol.Selected = SCARD_PROTOCOL_T1;
        pts0 = 0x11;
    } else if (candidates & SCARD_PROTOCOL_T0) {
        card.Protocol.Selected = SCARD_PROTOCOL_T0;
        pts0 = 0x10;
    } else {
        return false;
    }
    PUCHAR pts = sc->SmartcardRequest.Buffer;
    pts[0] = 0xFF;
    pts[1] = pts0;
    pts[2] = static_cast<UCHAR>((card.PtsData.Fl << 4) | (card.PtsData.Dl & 0x0F));
    pts[3] = static_cast<UCHAR>(pts[0] ^ pts[1] ^ pts[2]);
    sc->SmartcardRequest.BufferLength = kPtsLength;
    return true;
}

// One PTS exchange; *accepted tells whether the card answered with the same four bytes. A
// missing echo ends the exchange with its status (STATUS_TIMEOUT included); a missing answer
// is a refusal.
NTSTATUS ExchangePts(PSMARTCARD_EXTENSION sc, bool* accepted) {
    *accepted = false;
    UCHAR request[kPtsLength];
    std::memcpy(request, sc->SmartcardRequest.Buffer, kPtsLength);
    PUCHAR reply = sc->SmartcardReply.Buffer;
    NTSTATUS status = CardWriteWithEcho(sc, request, kPtsLength, reply);
    if (status != STATUS_SUCCESS) return status;
    ULONG received;
    status = CardRead(sc, reply, kPtsLength, &received);  // the card's answer
    if (status != STATUS_SUCCESS && status != STATUS_TIMEOUT) return status;
    *accepted = status == STATUS_SUCCESS && received >= kPtsLength &&
                std::memcmp(reply, request, kPtsLength) == 0;
    return STATUS_SUCCESS;
}

NTSTATUS Negotiate(PSMARTCARD_EXTENSION sc, ULONG requested) {
    PREADER_EXTENSION reader = sc->ReaderExtension;
    SCARD_CARD_CAPABILITIES& card = sc->CardCapabilities;
    reader->Timeouts.ReadIntervalTimeout = 1000;
    reader->Timeouts.ReadTotalTimeoutConstant = 3000;
    NTSTATUS status = ConfigurePort(sc);
    if (!NT_SUCCESS(status)) return status;
    for (;;) {
        if (!BuildPts(sc, requested)) return STATUS_INVALID_DEVICE_REQUEST;
        bool accepted;
        status = ExchangePts(sc, &accepted);
        if (status != STATUS_SUCCESS) return status;
        if (accepted) break;
        if (card.PtsData.Type == PTS_TYPE_DEFAULT) return STATUS_DEVICE_PROTOCOL_ERROR;
        // Refused a faster rate: start again from a fresh reset at the default one. The reset
        // asks for the faster rate again, so the default is chosen after it, or a card that
        // keeps refusing would be reset for ever.
        card.PtsData.Type = PTS_TYPE_DEFAULT;
        sc->MinorIoControlCode = SCARD_COLD_RESET;
        ReaderCardPower(sc);
        SmartcardSelectPtsType(sc, PTS_TYPE_DEFAULT);
    }
    SetCardTimeouts(sc);
    reader->BaudRate.BaudRate = card.PtsData.DataRate;
    status = ConfigurePort(sc);
    SetCardState(sc, SCARD_SPECIFIC);
    ReturnSelected(sc);
    return status;
}

}  // namespace

NTSTATUS ReaderSetProtocol(PSMARTCARD_EXTENSION sc) {
    ULONG requested = sc->MinorIoControlCode;
    if (CardState(sc) == SCARD_SPECIFIC && (requested & sc->CardCapabilities.Protocol.Selected)) {
        // Nothing to negotiate; the client still learns which protocol runs.
        ReturnSelected(sc);
        return STATUS_SUCCESS;
    }
    NTSTATUS status = Negotiate(sc, requested);
    if (status == STATUS_TIMEOUT) status = STATUS_IO_TIMEOUT;
    if (!NT_SUCCESS(status)) {
        sc->CardCapabilities.Protocol.Selected = 0;
        if (sc->IoRequest.Information != nullptr) *sc->IoRequest.Information = 0;
    }
    return status;
}
