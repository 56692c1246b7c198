#pragma once
// The card's side of T=0, ISO/IEC 7816-3: command header CLA INS P1 P2 P3, procedure bytes,
// status words.
//
// - Commands that send data (CardApplication::TakesData) take P3 as Lc: the card answers INS
//   (send all) or ~INS before each byte (T0Procedure), collects the data and executes; P3 = 0
//   is a case 1 command, executed at once. Such a command reaches the application without Le
//   (CommandApdu::le_omitted); its answer data waits for GET RESPONSE behind 61xx.
// - Other commands take P3 as Le (0 = 256) and execute at once: data of exactly Le bytes is
//   sent after INS with the status; more data sends Le bytes and 61xx (xx = what is left, 00 for
//   256 or more) for GET RESPONSE; less data answers 6Cxx (xx = the right Le).
// - GET RESPONSE (00 C0 00 00 Le) hands out the waiting data the same way; when none waits,
//   it goes to the application like any other command (which may hold answers of its own).
// - INS 6x and 9x are not instructions under T=0: 6D00.
// - Null bytes (0x60) precede each procedure byte and status as configured.
// Character repetition after a parity error is the line's business; bytes arrive here clean.
#include <array>
#include <cstdint>
#include <vector>

#include "card/application.h"
#include "card/card_application.h"
#include "card/card_config.h"
#include "card/emission.h"

namespace oxl::sim {

class T0Transport {
  public:
    T0Transport(const CardConfig& config, CardApplication& application)
        : config_(config), application_(application) {}

    Emissions OnByte(std::uint8_t byte);
    void Reset();

  private:
    Emissions OnHeader();
    Emissions Execute();
    Emissions Outgoing(std::vector<std::uint8_t> data, std::uint16_t sw, std::uint32_t le);
    Emissions Status(std::uint16_t sw) const;
    // Null bytes as configured, then `bytes` after `delay`.
    Emissions WithNulls(std::chrono::microseconds delay, std::vector<std::uint8_t> bytes) const;

    const CardConfig& config_;
    CardApplication& application_;
    std::vector<std::uint8_t> header_;       // bytes of the next header so far
    std::array<std::uint8_t, 5> command_{};  // header of the command in progress
    std::vector<std::uint8_t> data_;
    bool receiving_data_ = false;
    std::vector<std::uint8_t> waiting_;  // answer data kept for GET RESPONSE
    std::uint16_t waiting_sw_ = kSwOk;
};

}  // namespace oxl::sim
