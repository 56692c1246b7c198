/*
 * Keeps the card's phase and routes each reader byte by it. Reset moves from Off to AfterAtr,
 * Running or Silent and returns the ATR. In AfterAtr the first byte chooses between the PTS
 * responder and the protocol in force. In Running, bytes go to the T=0 or T=1 transport according
 * to protocol_.
 */
#include "card/card.h"

#include <utility>

#include "card/application.h"
#include "card/atr_builder.h"

namespace oxl::sim {
namespace {

constexpr std::uint8_t kPtss = 0xFF;

}  // namespace

Card::Card(CardConfig config) : Card(std::move(config), std::make_unique<Application>()) {}

// config_ and application_ come before pts_, t0_ and t1_ in member order, so they are already
// built when passed to them by reference.
Card::Card(CardConfig config, std::unique_ptr<CardApplication> application)
    : config_(std::move(config)),
      application_(std::move(application)),
      pts_(config_),
      t0_(config_, *application_),
      t1_(config_, *application_) {}

CardLine Card::Line() const {
    CardLine line;
    line.powered = phase_ != Phase::Off;
    line.convention = config_.convention;
    line.fi_code = fi_code_;
    line.di_code = di_code_;
    // The protocol is reported only while Running, so none shows before the first protocol byte or
    // during a PTS.
    if (phase_ == Phase::Running) line.protocol = protocol_;
    return line;
}

Emissions Card::Reset(ResetKind kind) {
    if (!config_.present) return {};
    // A warm reset needs power; a cold one also powers an Off card.
    if (kind == ResetKind::Warm && phase_ == Phase::Off) return {};
    application_->OnReset(kind);
    t0_.Reset();
    t1_.Reset();
    pts_.Reset();
    protocol_ = config_.protocol;
    // TA1 sets the speed from reset only in specific mode; otherwise FI/DI start at 1/1 until a
    // PTS. Example: ta1 0x13 in specific mode gives fi_code 1 and di_code 3.
    const bool ta1_in_force = config_.specific_mode && config_.ta1;
    fi_code_ = ta1_in_force ? static_cast<std::uint8_t>(*config_.ta1 >> 4) : 1;
    di_code_ = ta1_in_force ? static_cast<std::uint8_t>(*config_.ta1 & 0x0F) : 1;
    if (config_.mute) {
        phase_ = Phase::Silent;
        return {};
    }
    // Specific mode skips the PTS window and goes straight to the protocol.
    phase_ = config_.specific_mode ? Phase::Running : Phase::AfterAtr;
    return {Emission{{}, BuildAtr(config_)}};
}

void Card::PowerOff() {
    // The application hears of power loss once per powered period; a repeated PowerOff tells it
    // nothing.
    if (phase_ != Phase::Off) application_->OnPowerOff();
    phase_ = Phase::Off;
}

Emissions Card::Receive(std::span<const std::uint8_t> bytes) {
    Emissions out;
    for (std::uint8_t b : bytes) Append(out, OnByte(b));
    return out;
}

Emissions Card::OnLineIdle() {
    if (phase_ == Phase::Running && protocol_ == 1) return t1_.OnIdle();
    return {};
}

void Card::RequestWtx(std::uint8_t multiplier, std::chrono::microseconds answer_delay) {
    t1_.RequestWtx(multiplier, answer_delay);
}

void Card::RequestIfs(std::uint8_t ifsc) {
    t1_.RequestIfs(ifsc);
}

Emissions Card::Take(std::uint8_t byte, bool corrupted) {
    switch (phase_) {
        case Phase::Off:
        case Phase::Silent:
            return {};
        case Phase::AfterAtr:
            // The non-FF byte is itself the first protocol byte, so it is passed on to the
            // transport as well.
            if (byte != kPtss) {
                phase_ = Phase::Running;
                return Run(byte, corrupted);
            }
            phase_ = Phase::Pts;
            [[fallthrough]];
        case Phase::Pts: {
            const auto decision = pts_.OnByte(byte);
            if (!decision) return {};
            // An empty answer means the PTS goes unanswered; only Reset takes the card out of
            // Silent.
            if (decision->answer.empty()) {
                phase_ = Phase::Silent;
                return {};
            }
            protocol_ = decision->protocol;
            fi_code_ = decision->fi_code;
            di_code_ = decision->di_code;
            phase_ = Phase::Running;
            return {Emission{{}, decision->answer}};
        }
        case Phase::Running:
            return Run(byte, corrupted);
    }
    return {};
}

Emissions Card::Run(std::uint8_t byte, bool corrupted) {
    // The parity-error flag reaches only T=1; T=0 gets the byte alone.
    return protocol_ == 0 ? t0_.OnByte(byte) : t1_.OnByte(byte, corrupted);
}

}  // namespace oxl::sim
