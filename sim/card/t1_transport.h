#pragma once
// The card's side of T=1, ISO/IEC 7816-3 block protocol.
//
// - Accepts blocks with NAD 00 only. I-blocks carry command APDUs, chained by the reader with
//   the M bit (each chained block is acknowledged with R(N(R)) asking for the next); the
//   answer goes out in I-blocks of at most IFSD bytes, chained with M when longer, each next
//   block released by an R-block whose N(R) asks for it.
// - Invalid blocks (bad EDC or a damaged byte: error 1; bad LEN, NAD, PCB, N(S), an I-block
//   longer than the card's IFSC, an unexpected block: error 2) are answered with R(N(R))
//   carrying the error, except that after an R-block or an S-request of ours that same block
//   is sent again. An R-block that does not ask for the next chained block makes the card send
//   its last block again.
// - S-blocks from the reader: RESYNCH (both sequence numbers and IFSD back to their initial
//   values, chains dropped), IFS (1..254; sets the IFSD), ABORT (chains dropped); each is
//   answered with its response. The card can be told to send S(WTX request) or S(IFS
//   request) before its next answer; the answer follows the reader's matching response.
// - The first answer block of a command leaves after CardConfig::processing_time (after a WTX:
//   after the delay given with the request).
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "card/application.h"
#include "card/card_application.h"
#include "card/card_config.h"
#include "card/emission.h"
#include "card/t1_block.h"

namespace oxl::sim {

class T1Transport {
  public:
    T1Transport(const CardConfig& config, CardApplication& application);

    Emissions OnByte(std::uint8_t byte, bool corrupted);
    Emissions OnIdle();
    // Back to the state after an ATR; requests not yet sent stay queued.
    void Reset();

    void RequestWtx(std::uint8_t multiplier, std::chrono::microseconds answer_delay);
    void RequestIfs(std::uint8_t ifsc);

  private:
    struct SRequest {
        SType type;
        std::uint8_t value;
        std::chrono::microseconds answer_delay;
    };

    Emissions OnFrame(const DecodedFrame& frame);
    Emissions OnIBlock(const T1Block& block);
    Emissions OnRBlock(const T1Block& block);
    Emissions OnSBlock(const T1Block& block);
    Emissions Invalid(RError error);
    Emissions Answer(std::vector<std::uint8_t> response);
    Emissions NextChunk(std::chrono::microseconds delay);
    Emissions Send(std::uint8_t pcb, std::span<const std::uint8_t> inf,
                   std::chrono::microseconds delay = {});
    Emissions SendAgain() const;

    const CardConfig& config_;
    CardApplication& application_;
    T1Edc edc_;
    T1FrameReader reader_;
    std::uint8_t ifsc_;
    std::uint8_t ifsd_;
    unsigned ns_ = 0;                    // N(S) of the card's next I-block
    unsigned nr_ = 0;                    // N(S) expected of the reader's next I-block
    std::vector<std::uint8_t> command_;  // chained command so far
    bool command_too_long_ = false;
    std::vector<std::uint8_t> answer_;  // answer being sent
    std::size_t answer_sent_ = 0;
    bool chaining_ = false;  // an I-block with M went out; the reader owes an R-block
    std::vector<std::uint8_t> last_block_;
    bool last_resend_on_error_ = false;  // last block was an R-block or an S-request
    std::optional<SRequest> queued_;
    std::optional<SRequest> awaiting_;
};

}  // namespace oxl::sim
