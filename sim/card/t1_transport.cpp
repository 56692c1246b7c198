/*
 * Runs the card's T=1 state machine. Bytes go through T1FrameReader, and each complete frame is
 * validated and passed by kind to the I, R or S handler. I-blocks accumulate in command_ until M
 * is clear. The application's response then goes to answer_ and leaves in IFSD-sized chunks
 * through NextChunk, each later chunk released by an R-block. Send records every outgoing block in
 * last_block_ so it can be repeated. A queued S-request goes out before an answer and waits in
 * awaiting_ until the reader's matching response releases the first chunk.
 */
#include "card/t1_transport.h"

namespace oxl::sim {
namespace {

constexpr std::uint8_t kDefaultIfsd = 32;
constexpr std::uint8_t kMaxIfs = 254;
// The longest command APDU: header, extended Lc, 65535 data bytes, extended Le.
constexpr std::size_t kMaxCommand = 4 + 3 + 65535 + 2;

bool ValidPcb(const T1Block& block) {
    switch (KindOf(block.pcb)) {
        case BlockKind::I:
            // An I-block may set only N(S) and M, so its low five bits must be zero.
            return (block.pcb & 0x1F) == 0;
        case BlockKind::R:
            // An R-block must have bit 5 clear, an error code of 0 to 2 and an empty information
            // field.
            return (block.pcb & 0x20) == 0 && (block.pcb & 0x0F) <= 2 && block.inf.empty();
        case BlockKind::S: {
            const unsigned type = block.pcb & 0x1F;
            if (type > static_cast<unsigned>(SType::Wtx)) return false;
            const bool carries_value = type == static_cast<unsigned>(SType::Ifs) ||
                                       type == static_cast<unsigned>(SType::Wtx);
            return block.inf.size() == (carries_value ? 1u : 0u);
        }
    }
    return false;
}

}  // namespace

T1Transport::T1Transport(const CardConfig& config, CardApplication& application)
    : config_(config),
      application_(application),
      edc_(config.crc ? T1Edc::Crc : T1Edc::Lrc),
      reader_(edc_),
      ifsc_(config.ifsc),
      ifsd_(kDefaultIfsd) {}

void T1Transport::Reset() {
    reader_.Reset();
    ifsc_ = config_.ifsc;
    ifsd_ = kDefaultIfsd;
    ns_ = nr_ = 0;
    command_.clear();
    command_too_long_ = false;
    answer_.clear();
    answer_sent_ = 0;
    chaining_ = false;
    last_block_.clear();
    last_resend_on_error_ = false;
    awaiting_.reset();
}

void T1Transport::RequestWtx(std::uint8_t multiplier, std::chrono::microseconds answer_delay) {
    queued_ = SRequest{SType::Wtx, multiplier, answer_delay};
}

void T1Transport::RequestIfs(std::uint8_t ifsc) {
    queued_ = SRequest{SType::Ifs, ifsc, config_.processing_time};
}

Emissions T1Transport::OnByte(std::uint8_t byte, bool corrupted) {
    const auto frame = reader_.OnByte(byte, corrupted);
    return frame ? OnFrame(*frame) : Emissions{};
}

Emissions T1Transport::OnIdle() {
    const auto frame = reader_.OnIdle();
    return frame ? OnFrame(*frame) : Emissions{};
}

Emissions T1Transport::OnFrame(const DecodedFrame& frame) {
    if (frame.error == FrameError::EdcOrParity) return Invalid(RError::EdcOrParity);
    if (frame.error != FrameError::None) return Invalid(RError::Other);
    const T1Block& block = frame.block;
    if (block.nad != 0 || !ValidPcb(block)) return Invalid(RError::Other);
    switch (KindOf(block.pcb)) {
        case BlockKind::I:
            return OnIBlock(block);
        case BlockKind::R:
            return OnRBlock(block);
        case BlockKind::S:
            return OnSBlock(block);
    }
    return Invalid(RError::Other);
}

Emissions T1Transport::OnIBlock(const T1Block& block) {
    const unsigned ns = (block.pcb & kPcbNs) != 0 ? 1 : 0;
    // The block is refused while an S-request waits or our answer is still chaining, and also when
    // N(S) is not the expected one or the block is longer than IFSC.
    if (awaiting_ || chaining_ || ns != nr_ || block.inf.size() > ifsc_) {
        return Invalid(RError::Other);
    }
    // N(R) is flipped before acknowledging, so the R-block asks for the reader's next I-block.
    nr_ ^= 1;
    // Past kMaxCommand the command stops growing, but the chain is still acknowledged. The
    // finished command then gets kSwWrongLength without reaching the application, as does one that
    // does not parse.
    if (command_.size() + block.inf.size() > kMaxCommand) command_too_long_ = true;
    if (!command_too_long_) command_.insert(command_.end(), block.inf.begin(), block.inf.end());
    if ((block.pcb & kPcbMore) != 0) return Send(RPcb(nr_, RError::None), {});

    const auto command = ParseCommandApdu(command_);
    ResponseApdu response{{}, kSwWrongLength};
    if (command && !command_too_long_) response = application_.Process(*command);
    command_.clear();
    command_too_long_ = false;
    return Answer(response.Bytes());
}

Emissions T1Transport::Answer(std::vector<std::uint8_t> response) {
    answer_ = std::move(response);
    answer_sent_ = 0;
    // With nothing queued, the first chunk leaves after processing_time. Otherwise the S-request
    // goes first and the answer waits in answer_.
    if (!queued_) return NextChunk(config_.processing_time);
    awaiting_ = queued_;
    queued_.reset();
    const std::uint8_t value = awaiting_->value;
    Emissions out = Send(SPcb(awaiting_->type, false), std::span(&value, 1));
    // This is set after Send, which clears it for S-blocks, so an invalid reply repeats the
    // S-request.
    last_resend_on_error_ = true;
    return out;
}

Emissions T1Transport::NextChunk(std::chrono::microseconds delay) {
    const std::size_t left = answer_.size() - answer_sent_;
    // For example, 70 bytes with IFSD 32 go out as 32, 32 and 6, the first two with M set.
    const std::size_t size = left < ifsd_ ? left : ifsd_;
    const bool more = size < left;
    const std::span<const std::uint8_t> chunk(answer_.data() + answer_sent_, size);
    Emissions out = Send(IPcb(ns_, more), chunk, delay);
    ns_ ^= 1;
    answer_sent_ += size;
    chaining_ = more;
    return out;
}

Emissions T1Transport::OnRBlock(const T1Block& block) {
    const unsigned nr = (block.pcb & kPcbNr) != 0 ? 1 : 0;
    // Only an R-block whose N(R) equals the card's next N(S) advances the chain. Any other R-block
    // repeats the last block, or gets error 2 if nothing has been sent yet.
    if (!awaiting_ && chaining_ && nr == ns_) return NextChunk({});
    if (last_block_.empty()) return Invalid(RError::Other);
    return SendAgain();
}

Emissions T1Transport::OnSBlock(const T1Block& block) {
    const auto type = static_cast<SType>(block.pcb & 0x1F);
    const bool response = (block.pcb & kPcbSResponse) != 0;
    const std::uint8_t value = block.inf.empty() ? 0 : block.inf[0];
    if (response) {
        if (!awaiting_ || awaiting_->type != type || awaiting_->value != value) {
            return Invalid(RError::Other);
        }
        // A confirmed IFS request becomes the new IFSC before the first chunk leaves after the
        // request's delay.
        if (type == SType::Ifs) ifsc_ = value;
        const auto delay = awaiting_->answer_delay;
        awaiting_.reset();
        return NextChunk(delay);
    }
    switch (type) {
        case SType::Resynch: {
            const auto queued = queued_;
            Reset();
            queued_ = queued;
            // Reset also drops any awaiting request and restores IFSC, IFSD and both sequence
            // numbers.
            return Send(SPcb(SType::Resynch, true), {});
        }
        case SType::Ifs:
            // An IFS value of 0 or above 254 gets an R-block with error 2.
            if (value == 0 || value > kMaxIfs) return Invalid(RError::Other);
            ifsd_ = value;
            return Send(SPcb(SType::Ifs, true), block.inf);
        case SType::Abort:
            // ABORT drops both chains but keeps the sequence numbers and any awaiting request.
            command_.clear();
            command_too_long_ = false;
            answer_.clear();
            answer_sent_ = 0;
            chaining_ = false;
            return Send(SPcb(SType::Abort, true), {});
        case SType::Wtx:
            break;  // only the card asks for more time
    }
    return Invalid(RError::Other);
}

Emissions T1Transport::Invalid(RError error) {
    // After our R-block or S-request, an invalid block makes the card repeat that block instead of
    // sending a new R-block.
    if (last_resend_on_error_) return SendAgain();
    return Send(RPcb(nr_, error), {});
}

Emissions T1Transport::Send(std::uint8_t pcb, std::span<const std::uint8_t> inf,
                            std::chrono::microseconds delay) {
    last_block_ = EncodeBlock(0x00, pcb, inf, edc_);
    // Only R-blocks set the flag here; Answer sets it after sending an S-request.
    last_resend_on_error_ = KindOf(pcb) == BlockKind::R;
    return {Emission{delay, last_block_}};
}

Emissions T1Transport::SendAgain() const {
    return {Emission{{}, last_block_}};
}

}  // namespace oxl::sim
