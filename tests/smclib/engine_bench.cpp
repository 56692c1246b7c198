/*
 * Drives the smart card library's protocol engines without a kernel. EngineContext points the
 * extension's library buffers at its own vectors, and points its IoRequest at one client buffer
 * that holds both the request and the reply. T1Bench loops over the T=1 request and reply calls.
 * Each pass copies the built block out with Sent, carries it to the card model with an optional
 * fault, cuts the reply as a timed driver read would, and hands it back with SetReply.
 */
#include "engine_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "card/emission.h"
#include "card/t1_block.h"

namespace oxl::smclib::testing {

// The descriptors keep raw pointers into request_ and reply_, so neither vector may be resized
// afterwards.
EngineContext::EngineContext() : request_(MIN_BUFFER_SIZE), reply_(MIN_BUFFER_SIZE) {
    ext.Version = SMCLIB_VERSION;
    ext.SmartcardRequest = {request_.data(), MIN_BUFFER_SIZE, 0};
    ext.SmartcardReply = {reply_.data(), MIN_BUFFER_SIZE, 0};
    ext.IoRequest.Information = &information;
}

// The client buffer takes the larger of header plus APDU and header plus replyCapacity, because
// the reply is written over the request in place; 0xEE marks every byte nobody wrote.
void EngineContext::SetCommand(const Bytes& apdu, std::size_t replyCapacity) {
    const SCARD_IO_REQUEST header{SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
    const std::size_t requestLength = sizeof header + apdu.size();
    const std::size_t replyLength = sizeof header + replyCapacity;
    client_.assign(std::max(requestLength, replyLength), 0xEE);
    std::memcpy(client_.data(), &header, sizeof header);
    std::copy(apdu.begin(), apdu.end(), client_.begin() + sizeof header);
    ext.IoRequest.RequestBuffer = client_.data();
    ext.IoRequest.RequestBufferLength = static_cast<ULONG>(requestLength);
    ext.IoRequest.ReplyBuffer = client_.data();
    ext.IoRequest.ReplyBufferLength = static_cast<ULONG>(replyLength);
    // Cleared so a failed transmit leaves Answer empty rather than showing an earlier answer.
    information = 0;
}

// Information counts the reply header too, so a value below the header's size means no answer.
Bytes EngineContext::Answer() const {
    if (information < sizeof(SCARD_IO_REQUEST)) return {};
    return Bytes(client_.begin() + sizeof(SCARD_IO_REQUEST),
                 client_.begin() + static_cast<std::ptrdiff_t>(information));
}

Bytes EngineContext::Sent() const {
    return Bytes(request_.begin(), request_.begin() + ext.SmartcardRequest.BufferLength);
}

// Longer input is cut to the reply buffer instead of being written past it.
void EngineContext::SetReply(const Bytes& bytes) {
    const std::size_t length = std::min(bytes.size(), reply_.size());
    std::copy_n(bytes.begin(), length, reply_.begin());
    ext.SmartcardReply.BufferLength = static_cast<ULONG>(length);
}

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::None: return "none";
        case Fault::DropRequest: return "drop request";
        case Fault::DropRequestByte: return "drop request byte";
        case Fault::CorruptRequest: return "corrupt request";
        case Fault::DropReply: return "drop reply";
        case Fault::DropReplyByte: return "drop reply byte";
        case Fault::CorruptReply: return "corrupt reply";
        case Fault::BadLen: return "bad LEN";
        case Fault::WrongNs: return "wrong N(S)";
    }
    return "?";
}

T1Bench::T1Bench(sim::CardConfig config) : card(config), crc(config.crc) {
    SMARTCARD_EXTENSION& ext = context.ext;
    ext.ReaderCapabilities.CLKFrequency.Default = 3571;
    ext.ReaderCapabilities.MaxIFSD = 254;
    const Bytes atr = sim::Flatten(card.Reset(sim::ResetKind::Cold));
    std::copy(atr.begin(), atr.end(), ext.CardCapabilities.ATR.Buffer);
    ext.CardCapabilities.ATR.Length = static_cast<UCHAR>(atr.size());
    EXPECT_EQ(SmartcardUpdateCardCapabilities(&ext), STATUS_SUCCESS);
    ext.CardCapabilities.Protocol.Selected = SCARD_PROTOCOL_T1;
}

NTSTATUS T1Bench::Transmit(const Bytes& apdu, std::size_t replyCapacity) {
    context.SetCommand(apdu, replyCapacity);
    SMARTCARD_EXTENSION& ext = context.ext;
    for (std::size_t guard = 0; guard < kExchangeGuard; ++guard) {
        // Zeroed so Sent reads only what this request call built.
        ext.SmartcardRequest.BufferLength = 0;
        NTSTATUS status = SmartcardT1Request(&ext);
        if (!NT_SUCCESS(status)) return status;
        // Counted since construction, not per transmit, so the recovery test targets the log size
        // before its command plus an offset.
        const Fault fault = faults ? faults(exchanges_) : Fault::None;
        ++exchanges_;
        ExchangeRecord record{context.Sent(), {}, 0};
        Bytes line = CarryRequest(record.sent, fault);
        record.wtx = ext.T1.Wtx;
        record.received = DriverRead(std::move(line), fault);
        // An empty block is handed over too, which is how the engine sees a read time-out.
        context.SetReply(record.received);
        log.push_back(std::move(record));
        status = SmartcardT1Reply(&ext);
        // Every other status, success included, ends the transmit.
        if (status != STATUS_MORE_PROCESSING_REQUIRED) return status;
    }
    ADD_FAILURE() << "the engine never ended the transmit";
    return STATUS_UNSUCCESSFUL;
}

Bytes T1Bench::CarryRequest(const Bytes& block, Fault fault) {
    Bytes bytes = block;
    switch (fault) {
        case Fault::DropRequest: return {};
        case Fault::DropRequestByte: bytes.pop_back(); break;
        case Fault::CorruptRequest:
            // The mask runs from 1 to 255, so the chosen byte always changes.
            bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
            break;
        default: break;
    }
    sim::Emissions out = card.Receive(bytes);
    // The idle notice lets the card act on a block whose last byte never came.
    sim::Append(out, card.OnLineIdle());
    return sim::Flatten(out);
}

Bytes T1Bench::DriverRead(Bytes line, Fault fault) {
    const std::size_t edc = crc ? 2 : 1;
    switch (fault) {
        case Fault::DropReply: return {};
        case Fault::DropReplyByte:
            if (line.size() > 3) line.erase(line.begin() + 3 + random() % (line.size() - 3));
            break;
        case Fault::CorruptReply:
            if (line.size() > 3) {
                // Steps over index 2: for a 5-byte block, draws 0, 1, 2 and 3 hit bytes 0, 1, 3
                // and 4.
                std::size_t at = random() % (line.size() - 1);
                at += at >= 2 ? 1 : 0;  // any byte but LEN
                line[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
            }
            break;
        case Fault::BadLen:
            if (line.size() >= 3) line[2] = 0xFF;
            break;
        case Fault::WrongNs:
            if (line.size() >= 3 + edc && (line[1] & 0x80) == 0) {
                const sim::T1Edc code = crc ? sim::T1Edc::Crc : sim::T1Edc::Lrc;
                const Bytes inf(line.begin() + 3, line.end() - static_cast<std::ptrdiff_t>(edc));
                // Flips the N(S) bit and re-encodes, so the EDC still matches and only the
                // sequence number is wrong.
                line = sim::EncodeBlock(line[0], line[1] ^ 0x40, inf, code);
            }
            break;
        default: break;
    }
    // The driver reads the prologue, then LEN + EDC bytes; a short read is a time-out.
    if (line.size() < 3) return {};
    // Prologue, then LEN information bytes, then the EDC; any bytes past that are never read.
    const std::size_t length = 3 + line[2] + edc;
    if (line.size() < length) return {};
    line.resize(length);
    return line;
}

Bytes TestDataAnswer(std::size_t length) {
    Bytes answer(length);
    // For length 3 this gives 00 01 02 90 00.
    for (std::size_t i = 0; i < length; ++i) answer[i] = static_cast<std::uint8_t>(i % 256);
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
}

Bytes Apdu(std::initializer_list<std::uint8_t> bytes) {
    return Bytes(bytes);
}

}  // namespace oxl::smclib::testing
