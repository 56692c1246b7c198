#pragma once
// A smart card as a byte-level state machine, independent of timing and of the serial line.
//
// Driving it: Reset(Cold) powers the card and returns its ATR; then every byte the reader
// sends goes through OnByte (or OnCorruptedByte when it arrived with a parity error, or
// Receive for several at once) and the card returns what it sends back, possibly nothing yet,
// with the pauses it wants before each part. OnLineIdle tells it that no byte came for a
// character waiting time (T=1 then treats a partial block as invalid).
//
// Bytes in and out are logical values; for an inverse-convention card the line model maps
// them with ToLine (emission.h). After an accepted PTS, Line() reports the negotiated FI/DI so
// the line model can change speed; the PTS answer itself still goes out at the old speed.
//
// Behaviour follows CardConfig: `none` cards (present = false) answer nothing and report
// absence; `mute` cards are present and never answer. After the ATR the first byte 0xFF starts
// a PTS (negotiable mode only); any other byte starts the protocol in force (the first offered
// one, or the one the PTS chose). A PTS left unanswered leaves the card silent until a reset.
// A warm reset needs power: without a preceding cold reset it answers nothing.
//
// The application behind the transports is the built-in one (application.h) unless another
// is given; the card owns it and tells it of every reset it answers and of power-off.
//
// Single-threaded: the line model owns the card. Not copyable (its parts refer to its
// configuration).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "card/card_application.h"
#include "card/card_config.h"
#include "card/emission.h"
#include "card/pts.h"
#include "card/t0_transport.h"
#include "card/t1_transport.h"

namespace oxl::sim {

struct CardLine {
    bool powered = false;
    Convention convention = Convention::Direct;
    std::uint8_t fi_code = 1;  // FI/DI codes in force (ISO/IEC 7816-3 tables)
    std::uint8_t di_code = 1;
    std::optional<std::uint8_t> protocol;  // once a protocol runs
};

class Card {
  public:
    explicit Card(CardConfig config);
    Card(CardConfig config, std::unique_ptr<CardApplication> application);
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    const CardConfig& Config() const { return config_; }
    bool Present() const { return config_.present; }
    CardLine Line() const;

    Emissions Reset(ResetKind kind);
    void PowerOff();

    Emissions OnByte(std::uint8_t byte) { return Take(byte, false); }
    Emissions OnCorruptedByte(std::uint8_t byte) { return Take(byte, true); }
    Emissions Receive(std::span<const std::uint8_t> bytes);
    Emissions OnLineIdle();

    // T=1: before its next answer the card sends S(WTX request) with `multiplier`; after the
    // reader's S(WTX response) the answer follows `answer_delay` later.
    void RequestWtx(std::uint8_t multiplier, std::chrono::microseconds answer_delay);
    // T=1: before its next answer the card offers a new IFSC with S(IFS request).
    void RequestIfs(std::uint8_t ifsc);

  private:
    enum class Phase : std::uint8_t { Off, AfterAtr, Pts, Running, Silent };

    Emissions Take(std::uint8_t byte, bool corrupted);
    Emissions Run(std::uint8_t byte, bool corrupted);

    CardConfig config_;
    std::unique_ptr<CardApplication> application_;
    PtsResponder pts_;
    T0Transport t0_;
    T1Transport t1_;
    Phase phase_ = Phase::Off;
    std::uint8_t protocol_ = 0;
    std::uint8_t fi_code_ = 1;
    std::uint8_t di_code_ = 1;
};

}  // namespace oxl::sim
