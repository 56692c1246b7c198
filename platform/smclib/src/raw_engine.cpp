// Raw exchanges: the bytes go out and come back untouched, for cards and readers whose
// protocol is the client's business.
#include <cstring>

#include "client_buffers.h"
#include "smclib/smclib.h"

NTSTATUS SmartcardRawRequest(PSMARTCARD_EXTENSION ext) {
    // The request length is reset first, so a rejected command leaves no stale bytes marked as
    // ready.
    ext->SmartcardRequest.BufferLength = 0;
    oxl::smclib::ClientCommand command;
    // A raw command needs only one byte, not the four of an APDU header.
    NTSTATUS status = oxl::smclib::FindClientCommand(*ext, 1, command);
    if (!NT_SUCCESS(status)) return status;
    if (ext->SmartcardRequest.Buffer == nullptr ||
        ext->SmartcardRequest.BufferSize < command.length) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(ext->SmartcardRequest.Buffer, ext->IoRequest.RequestBuffer + command.offset,
                command.length);
    ext->SmartcardRequest.BufferLength = command.length;
    return STATUS_SUCCESS;
}

NTSTATUS SmartcardRawReply(PSMARTCARD_EXTENSION ext) {
    const SMARTCARD_REPLY& reply = ext->SmartcardReply;
    // The lengths the driver set are checked before any copy. A length beyond BufferSize, or data
    // without a buffer, is refused and Information is cleared.
    if (reply.BufferLength > reply.BufferSize ||
        (reply.Buffer == nullptr && reply.BufferLength != 0)) {
        oxl::smclib::ClearClientReply(*ext);
        return STATUS_INVALID_PARAMETER;
    }
    // The answer is handed back byte for byte under a SCARD_PROTOCOL_RAW header.
    return oxl::smclib::CopyClientReply(*ext, SCARD_PROTOCOL_RAW, reply.Buffer, reply.BufferLength);
}
