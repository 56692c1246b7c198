// Drives a T=1 card model with arbitrary line traffic. The first byte picks LRC or CRC and the
// card's IFSC; then each pair of bytes is (event, byte): bit 0 of the event marks the byte as
// damaged, bit 1 lets the line fall quiet before it, bit 2 makes the card ask for a WTX.
// Whatever comes in, once the card runs its protocol every answer must be one well-formed block
// with NAD 0 and an information field no longer than 254 bytes; before that, right after the
// reset, an answer may be that of a PTS exchange.
#include <cstdint>
#include <cstdlib>

#include "card/card.h"
#include "card/t1_block.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckAnswer(const oxl::sim::Emissions& out, oxl::sim::T1Edc edc) {
    if (out.empty()) return;
    Require(out.size() == 1);
    const auto frame = oxl::sim::DecodeFrame(out[0].bytes, false, edc);
    Require(frame.error == oxl::sim::FrameError::None);
    Require(frame.block.nad == 0);
    Require(frame.block.inf.size() <= 254);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    oxl::sim::CardConfig config;
    config.crc = (data[0] & 0x80) != 0;
    config.ifsc = static_cast<std::uint8_t>(1 + (data[0] & 0x7F));
    const oxl::sim::T1Edc edc = config.crc ? oxl::sim::T1Edc::Crc : oxl::sim::T1Edc::Lrc;
    oxl::sim::Card card(config);
    card.Reset(oxl::sim::ResetKind::Cold);
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        const std::uint8_t event = data[i];
        const bool blocks = card.Line().protocol.has_value();
        if ((event & 0x02) != 0) {
            auto idle = card.OnLineIdle();
            if (blocks) CheckAnswer(idle, edc);
        }
        if ((event & 0x04) != 0) card.RequestWtx(event >> 4, {});
        const std::uint8_t byte = data[i + 1];
        auto answer = (event & 0x01) != 0 ? card.OnCorruptedByte(byte) : card.OnByte(byte);
        if (blocks) CheckAnswer(answer, edc);
    }
    return 0;
}
