// The client's side of a transmit request, shared by the protocol engines: where the command
// APDU is in IoRequest.RequestBuffer, and how the answer is handed back in IoRequest.ReplyBuffer.
//
// The request starts with a SCARD_IO_REQUEST header of cbPciLength bytes; the reply starts with
// a SCARD_IO_REQUEST header {protocol, 8}. Request and reply buffer may be the same memory.
// Nothing here trusts the lengths it is given.
#pragma once

#include "smclib/smclib.h"

namespace oxl::smclib {

struct ClientCommand {
    ULONG offset = 0;  // in IoRequest.RequestBuffer
    ULONG length = 0;
};

// Finds the command behind the request header. STATUS_INVALID_PARAMETER for a missing buffer,
// a header that does not fit or a command shorter than `shortest` bytes; reads nothing outside
// RequestBufferLength.
inline constexpr ULONG kShortestApdu = 4;  // CLA INS P1 P2
NTSTATUS FindClientCommand(const SMARTCARD_EXTENSION& ext, ULONG shortest, ClientCommand& command);

// Answer bytes that fit behind the reply header (0 when there is no room for the header).
ULONG ClientReplyCapacity(const SMARTCARD_EXTENSION& ext);

// Where the answer bytes go: right behind the reply header. Null when capacity is 0.
PUCHAR ClientReplyData(const SMARTCARD_EXTENSION& ext);

// Writes the reply header for `protocol` and sets *Information to the header plus `length`
// answer bytes already placed at ClientReplyData. STATUS_BUFFER_TOO_SMALL (Information 0) when
// they do not fit.
NTSTATUS CompleteClientReply(SMARTCARD_EXTENSION& ext, ULONG protocol, ULONG length);

// Copies `length` answer bytes to ClientReplyData and completes the reply as above.
NTSTATUS CopyClientReply(SMARTCARD_EXTENSION& ext, ULONG protocol, const UCHAR* bytes,
                         ULONG length);

// Sets *Information to 0 when the request has one; for every failed transmit.
void ClearClientReply(SMARTCARD_EXTENSION& ext);

}  // namespace oxl::smclib
