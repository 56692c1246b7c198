// The T=1 block protocol engine (ISO/IEC 7816-3): one command APDU per transmit, carried in
// I-blocks chained at the card's IFSC, its answer collected from I-blocks chained at our IFSD,
// with R-blocks for acknowledgements and errors and S-blocks for IFS, WTX, RESYNCH and ABORT.
//
// Every reply moves the exchange forward (a block of the command acknowledged, a block of the
// answer taken), counts an error against the current block exchange, or answers a request of
// the card; errors and card requests are bounded between two steps forward, steps forward are
// bounded by the command and answer sizes, and resynchronisations by a count per command, so a
// transmit always ends. The order after errors is: retry, resynchronise, fail.
#include <algorithm>
#include <cstring>

#include "client_buffers.h"
#include "smclib/smclib.h"
#include "t1_block.h"

namespace {

namespace t1 = oxl::smclib::t1;
using oxl::smclib::ClientReplyCapacity;
using oxl::smclib::ClientReplyData;

constexpr UCHAR kMaxRetries = 3;    // resends of one block exchange before resynchronising
constexpr UCHAR kMaxResynchs = 3;   // S(RESYNCH request) blocks per command
// Card S-requests (WTX, IFS) without a step forward in between. A card may ask for more time
// often during a long operation, but one that only ever asks for time is not answering.
constexpr UCHAR kMaxCardRequests = 64;
constexpr ULONG kMaxAnswer = 65536 + 2;  // the longest response APDU: Ne bytes, SW1 SW2
constexpr ULONG kStatusLength = 2;
constexpr UCHAR kDefaultIfs = 32;

enum Phase : UCHAR {
    Idle = 0,
    NegotiatingIfsd,   // our S(IFS request) is out
    Sending,           // an I-block of the command is in flight
    Receiving,         // the answer is coming in chained I-blocks
    Resynchronising,   // our S(RESYNCH request) is out
    Aborted,           // the card aborted the chain; our S(ABORT response) is out
};

bool UsesCrc(const SMARTCARD_EXTENSION& ext) {
    return (ext.CardCapabilities.T1.EDC & 1) != 0;
}

UCHAR ValidIfs(UCHAR value, UCHAR fallback) {
    return value >= 1 && value <= t1::kMaxInf ? value : fallback;
}

// Room for information bytes in a library buffer of `size` bytes.
ULONG InfRoom(const SMARTCARD_EXTENSION& ext, ULONG size) {
    const ULONG overhead = t1::kPrologue + t1::EdcLength(UsesCrc(ext));
    return size > overhead ? std::min<ULONG>(size - overhead, t1::kMaxInf) : 0;
}

// The IFSD we offer and accept: T1.IFSD, within what our reply buffer holds.
UCHAR Ifsd(const SMARTCARD_EXTENSION& ext) {
    const ULONG room = InfRoom(ext, ext.SmartcardReply.BufferSize);
    return static_cast<UCHAR>(std::min<ULONG>(ValidIfs(ext.T1.IFSD, t1::kMaxInf), room));
}

// Command bytes per I-block: the card's IFSC, within what our request buffer holds.
ULONG ChunkSize(const SMARTCARD_EXTENSION& ext) {
    return std::min<ULONG>(ValidIfs(ext.T1.IFSC, kDefaultIfs),
                           InfRoom(ext, ext.SmartcardRequest.BufferSize));
}

// The card answers with source and destination addresses swapped.
UCHAR ReplyNad(UCHAR nad) {
    return static_cast<UCHAR>(((nad & 0x07) << 4) | ((nad >> 4) & 0x07));
}

bool ChunkIsChained(const T1_DATA& t1) {
    return t1.BytesSent + t1.ChunkLength < t1.CommandLength;
}

void SetNext(T1_DATA& t1, UCHAR pcb, UCHAR inf = 0) {
    t1.LastPcb = pcb;
    t1.LastInf = inf;
}

// After an error, an R-block or an S-request of ours is sent again as it was.
bool ResendAsIs(const T1_DATA& t1) {
    const t1::Kind kind = t1::KindOf(t1.LastPcb);
    return kind == t1::Kind::R || (kind == t1::Kind::S && (t1.LastPcb & t1::kSResponse) == 0);
}

void MoveOn(T1_DATA& t1) {
    t1.Retries = 0;
    t1.CardRequests = 0;
}

NTSTATUS Finish(SMARTCARD_EXTENSION& ext, NTSTATUS status) {
    ext.T1.State = Idle;
    ext.T1.Wtx = 0;
    if (!NT_SUCCESS(status)) oxl::smclib::ClearClientReply(ext);
    return status;
}

// Nothing more to try: the card's state is unknown, so the next command starts by resetting it.
NTSTATUS Fail(SMARTCARD_EXTENSION& ext) {
    ext.T1.ResynchFirst = TRUE;
    return Finish(ext, ext.T1.LastTimedOut ? STATUS_IO_TIMEOUT : STATUS_DEVICE_PROTOCOL_ERROR);
}

NTSTATUS SendChunk(SMARTCARD_EXTENSION& ext) {
    T1_DATA& t1 = ext.T1;
    t1.ChunkLength = std::min(t1.CommandLength - t1.BytesSent, ChunkSize(ext));
    t1.CommandStarted = TRUE;
    t1.State = Sending;
    SetNext(t1, t1::IPcb(t1.SSN, ChunkIsChained(t1)));
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS Resynchronise(SMARTCARD_EXTENSION& ext) {
    T1_DATA& t1 = ext.T1;
    if (t1.Resynchs >= kMaxResynchs) return Fail(ext);
    ++t1.Resynchs;
    t1.Retries = 0;
    t1.State = Resynchronising;
    SetNext(t1, t1::SPcb(t1::SType::Resynch, false));
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS OnResynchronised(SMARTCARD_EXTENSION& ext) {
    T1_DATA& t1 = ext.T1;
    t1.SSN = 0;
    t1.RSN = 0;
    t1.IFSC = ValidIfs(ext.CardCapabilities.T1.IFSC, kDefaultIfs);
    t1.ResynchFirst = FALSE;
    MoveOn(t1);
    // The card may have executed part or all of the command: sending it again could do it twice.
    if (t1.CommandStarted) return Finish(ext, STATUS_DEVICE_PROTOCOL_ERROR);
    t1.BytesSent = 0;
    return SendChunk(ext);
}

NTSTATUS OnError(SMARTCARD_EXTENSION& ext, t1::FrameError error) {
    T1_DATA& t1 = ext.T1;
    t1.LastTimedOut = error == t1::FrameError::Missing ? TRUE : FALSE;
    if (t1.State == Resynchronising || ++t1.Retries > kMaxRetries) return Resynchronise(ext);
    if (!ResendAsIs(t1)) {
        const auto code = error == t1::FrameError::Edc ? t1::RError::Edc : t1::RError::Other;
        SetNext(t1, t1::RPcb(t1.RSN, code));
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

bool ValidBlock(const SMARTCARD_EXTENSION& ext, const t1::Frame& frame) {
    if (frame.nad != ReplyNad(ext.T1.NAD)) return false;
    switch (t1::KindOf(frame.pcb)) {
        case t1::Kind::I: {
            const bool more = (frame.pcb & t1::kIMore) != 0;
            return (frame.pcb & 0x1F) == 0 && frame.infLength <= Ifsd(ext) &&
                   !(more && frame.infLength == 0);
        }
        case t1::Kind::R:
            return (frame.pcb & 0x2C) == 0 && (frame.pcb & t1::kRErrorMask) != 0x03 &&
                   frame.infLength == 0;
        case t1::Kind::S: {
            if ((frame.pcb & 0x1C) != 0) return false;
            const auto type = static_cast<t1::SType>(frame.pcb & 0x03);
            if (type == t1::SType::Resynch || type == t1::SType::Abort) return frame.infLength == 0;
            if (frame.infLength != 1) return false;
            // IFS 0 and FF are not sizes; a WTX multiplier of 0 asks for nothing.
            return type == t1::SType::Wtx ? frame.inf[0] != 0 : ValidIfs(frame.inf[0], 0) != 0;
        }
    }
    return false;
}

NTSTATUS OnCardRequest(SMARTCARD_EXTENSION& ext, t1::SType type, UCHAR value) {
    T1_DATA& t1 = ext.T1;
    if (type == t1::SType::Resynch || t1.State == Resynchronising) {
        return OnError(ext, t1::FrameError::Other);
    }
    if (++t1.CardRequests > kMaxCardRequests) return Resynchronise(ext);
    switch (type) {
        case t1::SType::Ifs:
            t1.IFSC = value;
            break;
        case t1::SType::Wtx:
            // For the next block only: the reply that follows clears it.
            t1.Wtx = value;
            break;
        case t1::SType::Abort:
            t1.State = Aborted;
            value = 0;
            break;
        case t1::SType::Resynch:
            break;
    }
    SetNext(t1, t1::SPcb(type, true), value);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS OnSBlock(SMARTCARD_EXTENSION& ext, const t1::Frame& frame) {
    T1_DATA& t1 = ext.T1;
    const auto type = static_cast<t1::SType>(frame.pcb & 0x03);
    const UCHAR value = frame.infLength != 0 ? frame.inf[0] : 0;
    if ((frame.pcb & t1::kSResponse) == 0) return OnCardRequest(ext, type, value);
    if (t1.State == NegotiatingIfsd && type == t1::SType::Ifs && value == Ifsd(ext)) {
        MoveOn(t1);
        return SendChunk(ext);
    }
    if (t1.State == Resynchronising && type == t1::SType::Resynch) return OnResynchronised(ext);
    return OnError(ext, t1::FrameError::Other);
}

NTSTATUS OnRBlock(SMARTCARD_EXTENSION& ext, const t1::Frame& frame) {
    T1_DATA& t1 = ext.T1;
    const UCHAR nr = (frame.pcb & t1::kRNr) != 0 ? 1 : 0;
    if (t1.State != Sending) return OnError(ext, t1::FrameError::Other);
    const bool chained = ChunkIsChained(t1);
    if (nr != t1.SSN && chained) {
        // The card took the chunk and asks for the next one.
        t1.BytesSent += t1.ChunkLength;
        t1.SSN ^= 1;
        MoveOn(t1);
        return SendChunk(ext);
    }
    if (nr != t1.SSN) return OnError(ext, t1::FrameError::Other);  // asks for more than there is
    // The card asks for our I-block again.
    t1.LastTimedOut = FALSE;
    if (++t1.Retries > kMaxRetries) return Resynchronise(ext);
    SetNext(t1, t1::IPcb(t1.SSN, chained));
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS OnIBlock(SMARTCARD_EXTENSION& ext, const t1::Frame& frame) {
    T1_DATA& t1 = ext.T1;
    const UCHAR ns = (frame.pcb & t1::kINs) != 0 ? 1 : 0;
    const bool more = (frame.pcb & t1::kIMore) != 0;
    const bool expected = t1.State == Receiving || (t1.State == Sending && !ChunkIsChained(t1));
    if (!expected || ns != t1.RSN) return OnError(ext, t1::FrameError::Other);
    if (t1.State == Sending) {
        // The card's first answer block acknowledges our last command block.
        t1.BytesSent = t1.CommandLength;
        t1.ChunkLength = 0;
        t1.SSN ^= 1;
        t1.State = Receiving;
    }
    t1.RSN ^= 1;
    MoveOn(t1);

    // The command is complete, so the answer may overwrite it where the buffers are shared.
    const ULONG capacity = ClientReplyCapacity(ext);
    if (t1.BytesReceived < capacity && frame.infLength != 0) {
        const ULONG fits = std::min(frame.infLength, capacity - t1.BytesReceived);
        std::memcpy(ClientReplyData(ext) + t1.BytesReceived, frame.inf, fits);
    }
    t1.BytesReceived += frame.infLength;

    if (more) {
        if (t1.BytesReceived > kMaxAnswer) return Resynchronise(ext);
        SetNext(t1, t1::RPcb(t1.RSN, t1::RError::None));
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    if (t1.BytesReceived < kStatusLength) return Finish(ext, STATUS_DEVICE_PROTOCOL_ERROR);
    if (t1.BytesReceived > capacity) return Finish(ext, STATUS_BUFFER_TOO_SMALL);
    return Finish(ext, oxl::smclib::CompleteClientReply(ext, SCARD_PROTOCOL_T1, t1.BytesReceived));
}

// Takes the client's command and decides the first block. The protocol state (sequence
// numbers, IFSC, the session's IFSD offer) carries over from the previous command.
NTSTATUS BeginCommand(SMARTCARD_EXTENSION& ext) {
    T1_DATA& t1 = ext.T1;
    oxl::smclib::ClientCommand command;
    NTSTATUS status = oxl::smclib::FindClientCommand(ext, oxl::smclib::kShortestApdu, command);
    if (!NT_SUCCESS(status)) return status;
    if (ClientReplyCapacity(ext) < kStatusLength || Ifsd(ext) == 0 || ChunkSize(ext) == 0 ||
        ext.SmartcardRequest.Buffer == nullptr || ext.SmartcardReply.Buffer == nullptr) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    t1.CommandOffset = command.offset;
    t1.CommandLength = command.length;
    t1.BytesSent = 0;
    t1.BytesReceived = 0;
    t1.ChunkLength = 0;
    t1.Retries = 0;
    t1.Resynchs = 0;
    t1.CardRequests = 0;
    t1.CommandStarted = FALSE;
    t1.LastTimedOut = FALSE;
    t1.Wtx = 0;
    if (t1.ResynchFirst) {
        Resynchronise(ext);
    } else if (!t1.IfsdOffered) {
        t1.IfsdOffered = TRUE;
        t1.State = NegotiatingIfsd;
        SetNext(t1, t1::SPcb(t1::SType::Ifs, false), Ifsd(ext));
    } else {
        SendChunk(ext);
    }
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS SmartcardT1Request(PSMARTCARD_EXTENSION ext) {
    T1_DATA& t1 = ext->T1;
    ext->SmartcardRequest.BufferLength = 0;
    // A block handed out without its reply coming back means the driver gave up on the
    // exchange, and with it on the command: this request is a new command.
    if (t1.State == Idle || t1.Awaiting) {
        if (t1.Awaiting && t1.State != Idle) t1.ResynchFirst = TRUE;
        t1.Awaiting = FALSE;
        t1.State = Idle;
        NTSTATUS status = BeginCommand(*ext);
        if (!NT_SUCCESS(status)) return Finish(*ext, status);
    }
    const UCHAR* inf = nullptr;
    ULONG infLength = 0;
    switch (t1::KindOf(t1.LastPcb)) {
        case t1::Kind::I:
            inf = ext->IoRequest.RequestBuffer + t1.CommandOffset + t1.BytesSent;
            infLength = t1.ChunkLength;
            break;
        case t1::Kind::S: {
            const auto type = static_cast<t1::SType>(t1.LastPcb & 0x03);
            if (type == t1::SType::Ifs || type == t1::SType::Wtx) {
                inf = &t1.LastInf;
                infLength = 1;
            }
            break;
        }
        case t1::Kind::R:
            break;
    }
    const ULONG length =
        t1::EncodeBlock(t1.NAD, t1.LastPcb, inf, infLength, UsesCrc(*ext),
                        ext->SmartcardRequest.Buffer, ext->SmartcardRequest.BufferSize);
    if (length == 0) return Finish(*ext, STATUS_BUFFER_TOO_SMALL);
    ext->SmartcardRequest.BufferLength = length;
    t1.Awaiting = TRUE;
    return STATUS_SUCCESS;
}

NTSTATUS SmartcardT1Reply(PSMARTCARD_EXTENSION ext) {
    T1_DATA& t1 = ext->T1;
    if (!t1.Awaiting || t1.State == Idle) return STATUS_INVALID_DEVICE_STATE;
    t1.Awaiting = FALSE;
    t1.Wtx = 0;
    if (t1.State == Aborted) {
        // The chain the card aborted is gone; which blocks it took is not known.
        t1.ResynchFirst = TRUE;
        return Finish(*ext, STATUS_DEVICE_PROTOCOL_ERROR);
    }
    const SMARTCARD_REPLY& reply = ext->SmartcardReply;
    const t1::Frame frame =
        reply.BufferLength > reply.BufferSize
            ? t1::Frame{t1::FrameError::Other}
            : t1::DecodeFrame(reply.Buffer, reply.BufferLength, UsesCrc(*ext));
    if (frame.error != t1::FrameError::None) return OnError(*ext, frame.error);
    if (!ValidBlock(*ext, frame)) return OnError(*ext, t1::FrameError::Other);
    switch (t1::KindOf(frame.pcb)) {
        case t1::Kind::I: return OnIBlock(*ext, frame);
        case t1::Kind::R: return OnRBlock(*ext, frame);
        case t1::Kind::S: return OnSBlock(*ext, frame);
    }
    return OnError(*ext, t1::FrameError::Other);
}
