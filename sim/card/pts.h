#pragma once
// The card's side of a protocol type selection (PTS), ISO/IEC 7816-3.
//
// Fed the reader's request byte by byte, starting with PTSS (0xFF). Once PCK has arrived it
// decides: a request with a wrong PCK, for a protocol the card does not offer, or to a card
// told to ignore PTS gets no answer (the reader will reset the card). Otherwise the card
// echoes the request when it can run the asked Fi/Di (its TA1 or the default), or answers
// without PTS1 (meaning: default Fi/Di) when it cannot or is told to refuse. PTS2 and PTS3
// are never confirmed.
#include <cstdint>
#include <optional>
#include <vector>

#include "card/card_config.h"

namespace oxl::sim {

struct PtsDecision {
    std::vector<std::uint8_t> answer;  // empty: no answer at all
    std::uint8_t protocol = 0;         // in force after a non-empty answer
    std::uint8_t fi_code = 1;
    std::uint8_t di_code = 1;
};

class PtsResponder {
  public:
    explicit PtsResponder(const CardConfig& config) : config_(config) {}

    // Takes the next request byte; the decision once the request is complete.
    std::optional<PtsDecision> OnByte(std::uint8_t byte);
    // Drops a request in progress, as a reset does.
    void Reset() { request_.clear(); }

  private:
    PtsDecision Decide() const;

    const CardConfig& config_;
    std::vector<std::uint8_t> request_;
};

}  // namespace oxl::sim
