/*
 * Locates the command APDU in a transmit request and builds the answer in its reply; both buffers
 * start with a SCARD_IO_REQUEST header. FindClientCommand validates the request header before a
 * protocol engine reads the command. On the reply side an engine either writes its answer at
 * ClientReplyData and then calls CompleteClientReply, or lets CopyClientReply do both steps. Each
 * failure path that touches the reply leaves *Information at 0 through ClearClientReply.
 */
#include "client_buffers.h"

#include <cstring>

namespace oxl::smclib {

NTSTATUS FindClientCommand(const SMARTCARD_EXTENSION& ext, ULONG shortest,
                           ClientCommand& command) {
    constexpr ULONG kHeader = sizeof(SCARD_IO_REQUEST);
    const ULONG available = ext.IoRequest.RequestBufferLength;
    if (ext.IoRequest.RequestBuffer == nullptr || available < kHeader) {
        return STATUS_INVALID_PARAMETER;
    }
    SCARD_IO_REQUEST header;
    // memcpy reads the header without assuming that RequestBuffer is aligned for SCARD_IO_REQUEST.
    std::memcpy(&header, ext.IoRequest.RequestBuffer, sizeof header);
    // The subtraction runs only after cbPciLength <= available is known, so it cannot wrap. For
    // example, 40 bytes with an 8-byte header leave a 32-byte command, which is accepted when
    // shortest is at most 32.
    if (header.cbPciLength < kHeader || header.cbPciLength > available ||
        available - header.cbPciLength < shortest) {
        return STATUS_INVALID_PARAMETER;
    }
    // The command runs from the end of the client's header to the end of the request buffer.
    command.offset = header.cbPciLength;
    command.length = available - header.cbPciLength;
    return STATUS_SUCCESS;
}

ULONG ClientReplyCapacity(const SMARTCARD_EXTENSION& ext) {
    constexpr ULONG kHeader = sizeof(SCARD_IO_REQUEST);
    if (ext.IoRequest.ReplyBuffer == nullptr || ext.IoRequest.ReplyBufferLength < kHeader) return 0;
    // A 258-byte reply buffer, minus its 8-byte header, leaves room for 250 answer bytes.
    return ext.IoRequest.ReplyBufferLength - kHeader;
}

PUCHAR ClientReplyData(const SMARTCARD_EXTENSION& ext) {
    if (ClientReplyCapacity(ext) == 0) return nullptr;
    return ext.IoRequest.ReplyBuffer + sizeof(SCARD_IO_REQUEST);
}

void ClearClientReply(SMARTCARD_EXTENSION& ext) {
    if (ext.IoRequest.Information != nullptr) *ext.IoRequest.Information = 0;
}

NTSTATUS CompleteClientReply(SMARTCARD_EXTENSION& ext, ULONG protocol, ULONG length) {
    if (ext.IoRequest.ReplyBuffer == nullptr ||
        ext.IoRequest.ReplyBufferLength < sizeof(SCARD_IO_REQUEST) ||
        length > ClientReplyCapacity(ext)) {
        ClearClientReply(ext);
        return STATUS_BUFFER_TOO_SMALL;
    }
    // The reply header's cbPciLength is always the fixed header size, whatever length the client's
    // request header carried.
    const SCARD_IO_REQUEST header{protocol, sizeof(SCARD_IO_REQUEST)};
    std::memcpy(ext.IoRequest.ReplyBuffer, &header, sizeof header);
    if (ext.IoRequest.Information != nullptr) {
        *ext.IoRequest.Information = sizeof header + length;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CopyClientReply(SMARTCARD_EXTENSION& ext, ULONG protocol, const UCHAR* bytes,
                         ULONG length) {
    if (length > ClientReplyCapacity(ext)) {
        ClearClientReply(ext);
        return STATUS_BUFFER_TOO_SMALL;
    }
    // The answer may come from memory the client's buffer overlaps.
    if (length != 0) std::memmove(ClientReplyData(ext), bytes, length);
    // The capacity was already checked above, so here CompleteClientReply only writes the header
    // and the length.
    return CompleteClientReply(ext, protocol, length);
}

}  // namespace oxl::smclib
