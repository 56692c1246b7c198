// Feeds arbitrary card replies to the T=1 engine. The first byte sets LRC or CRC, the card's
// IFSC and the command length (short or chained); then each reply is a length byte and that
// many bytes (a length past the input gives an empty reply, a lost block; a length byte of FF
// claims more than the reply buffer holds). Whatever comes in, every block we send is
// well-formed and within the card's IFSC, the answer stays inside the client's buffer, and the
// transmit ends soon after the replies run out.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "smclib/smclib.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::uint8_t Lrc(const std::uint8_t* bytes, std::size_t length) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < length; ++i) x ^= bytes[i];
    return x;
}

void CheckBlock(const SMARTCARD_EXTENSION& ext, bool crc) {
    const ULONG length = ext.SmartcardRequest.BufferLength;
    const UCHAR* block = ext.SmartcardRequest.Buffer;
    Require(length >= 4 && length <= ext.SmartcardRequest.BufferSize);
    Require(length == 3u + block[2] + (crc ? 2u : 1u));
    if (!crc) Require(Lrc(block, length) == 0);
    if ((block[1] & 0x80) == 0) Require(block[2] >= 1 && block[2] <= ext.T1.IFSC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool crc = (data[0] & 0x80) != 0;
    std::array<UCHAR, MIN_BUFFER_SIZE> request{};
    std::array<UCHAR, MIN_BUFFER_SIZE> reply{};
    // The client's request and reply share one buffer, as a buffered request does.
    const std::size_t apduLength = (data[0] & 0x40) != 0 ? 300 : 7;
    std::vector<UCHAR> client(8 + 600, 0);
    const SCARD_IO_REQUEST header{SCARD_PROTOCOL_T1, 8};
    std::memcpy(client.data(), &header, sizeof header);
    ULONG_PTR information = 0;

    SMARTCARD_EXTENSION ext{};
    ext.SmartcardRequest = {request.data(), MIN_BUFFER_SIZE, 0};
    ext.SmartcardReply = {reply.data(), MIN_BUFFER_SIZE, 0};
    ext.CardCapabilities.T1.EDC = crc ? 1 : 0;
    ext.CardCapabilities.T1.IFSC = static_cast<UCHAR>(1 + (data[0] & 0x3F));
    ext.T1.IFSC = ext.CardCapabilities.T1.IFSC;
    ext.T1.IFSD = 254;
    ext.IoRequest = {client.data(), static_cast<ULONG>(8 + apduLength), client.data(),
                     static_cast<ULONG>(client.size()), &information};

    std::size_t at = 1;
    std::size_t exchangesAfterInput = 0;
    NTSTATUS status = STATUS_MORE_PROCESSING_REQUIRED;
    while (status == STATUS_MORE_PROCESSING_REQUIRED) {
        if (!NT_SUCCESS(SmartcardT1Request(&ext))) return 0;
        CheckBlock(ext, crc);
        ULONG length = 0;
        if (at < size) {
            const std::size_t claimed = data[at++];
            const std::size_t available = std::min(claimed, size - at);
            std::memcpy(reply.data(), data + at, available);
            at += available;
            length = claimed == 0xFF ? MIN_BUFFER_SIZE + 1 : static_cast<ULONG>(available);
        } else {
            // Retries, resynchronisations and their bounds end any transmit on a silent line.
            Require(++exchangesAfterInput <= 8);
        }
        ext.SmartcardReply.BufferLength = length;
        status = SmartcardT1Reply(&ext);
    }
    if (NT_SUCCESS(status)) Require(information >= 10 && information <= client.size());
    Require(ext.T1.Wtx == 0);
    return 0;
}
