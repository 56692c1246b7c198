// T=0 command building and answer hand-back. The procedure-byte handshake on the line is the
// reader driver's; this side only shapes the command and returns what the card said.
#include <cstring>

#include "client_buffers.h"
#include "smclib/smclib.h"

namespace {

constexpr ULONG kHeaderLength = 5;  // CLA INS P1 P2 P3
constexpr ULONG kStatusLength = 2;  // SW1 SW2

struct T0Command {
    ULONG lc = 0;
    ULONG le = 0;
};

// Decodes the short APDU cases: 1 (header), 2 (header, Le), 3 (header, Lc, data) and
// 4 (header, Lc, data, Le). False for extended lengths (a 0 where Lc would be, with more
// bytes behind it) and for lengths that do not add up; T=0 cannot carry either.
bool DecodeShortApdu(const UCHAR* apdu, ULONG length, T0Command& out) {
    if (length == 4) return true;
    if (length == 5) {
        out.le = apdu[4] == 0 ? 256 : apdu[4];
        return true;
    }
    const ULONG lc = apdu[4];
    if (lc == 0) return false;
    if (length != kHeaderLength + lc && length != kHeaderLength + lc + 1) return false;
    // Case 4: the answer comes behind 61xx; GET RESPONSE belongs to the layer above.
    out.lc = lc;
    return true;
}

}  // namespace

NTSTATUS SmartcardT0Request(PSMARTCARD_EXTENSION ext) {
    ext->SmartcardRequest.BufferLength = 0;
    oxl::smclib::ClientCommand command;
    NTSTATUS status = oxl::smclib::FindClientCommand(*ext, oxl::smclib::kShortestApdu, command);
    if (!NT_SUCCESS(status)) return status;
    const UCHAR* apdu = ext->IoRequest.RequestBuffer + command.offset;
    T0Command decoded;
    if (!DecodeShortApdu(apdu, command.length, decoded)) return STATUS_INVALID_PARAMETER;

    const ULONG total = kHeaderLength + decoded.lc;
    if (ext->SmartcardRequest.Buffer == nullptr || ext->SmartcardRequest.BufferSize < total) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    PUCHAR out = ext->SmartcardRequest.Buffer;
    std::memcpy(out, apdu, 4);
    // P3: 0 for case 1, Le for case 2 (256 travels as 00), Lc for cases 3 and 4.
    out[4] = command.length == 4 ? 0 : apdu[4];
    if (decoded.lc != 0) std::memcpy(out + kHeaderLength, apdu + kHeaderLength, decoded.lc);
    ext->SmartcardRequest.BufferLength = total;
    ext->T0.Lc = decoded.lc;
    ext->T0.Le = decoded.le;
    return STATUS_SUCCESS;
}

NTSTATUS SmartcardT0Reply(PSMARTCARD_EXTENSION ext) {
    const SMARTCARD_REPLY& reply = ext->SmartcardReply;
    if (reply.Buffer == nullptr || reply.BufferLength < kStatusLength ||
        reply.BufferLength > reply.BufferSize) {
        oxl::smclib::ClearClientReply(*ext);
        return STATUS_DEVICE_PROTOCOL_ERROR;
    }
    return oxl::smclib::CopyClientReply(*ext, SCARD_PROTOCOL_T0, reply.Buffer, reply.BufferLength);
}
