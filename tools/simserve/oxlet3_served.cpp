#include "tools/simserve/oxlet3_served.h"

#include "card/card_types.h"
#include "line/clock.h"

namespace simserve {

Oxlet3Served::Oxlet3Served(std::string_view cardType) : line_(std::make_shared<oxl::sim::Line>()) {
    line_->SetPacing(true);
    line_->Attach(oxl::sim::Side::Port, this);
    line_->SetDtr(true);
    line_->SetRts(false);
    reader_ = std::make_unique<oxl::sim::Oxlet3Reader>(line_, oxl::sim::MakeCard(cardType));
}

Oxlet3Served::~Oxlet3Served() {
    reader_.reset();
    line_->Detach(oxl::sim::Side::Port);
}

void Oxlet3Served::ConfigurePortEnd() {
    oxl::sim::LineSettings settings = line_->Settings(oxl::sim::Side::Device);
    settings.baud = hostLine_.baudRate;
    settings.stop_bits = hostLine_.stopBits == sim::detect::StopBits::Two ? oxl::sim::StopBits::Two
                                                                          : oxl::sim::StopBits::One;
    // A speed of 0 hangs the line up; the port end keeps what it had.
    if (oxl::sim::ValidSettings(settings)) line_->Configure(oxl::sim::Side::Port, settings);
}

void Oxlet3Served::SetHostLine(const sim::detect::LineParams& line, std::uint32_t) {
    hostLine_ = line;
    ConfigurePortEnd();
}

// What had reached the port end is thrown away with the host's queue; characters still on
// the wire arrive after the purge, as on a real line.
void Oxlet3Served::HostPurgedInput(std::uint32_t) {
    {
        std::lock_guard lock(mutex_);
        toHost_.clear();
        cardMode_ = false;
    }
    line_->SetRts(false);
}

void Oxlet3Served::Receive(std::span<const std::uint8_t> bytes, std::uint32_t) {
    // The reader's parity changes with its mode and card; the host follows it.
    ConfigurePortEnd();
    line_->Send(oxl::sim::Side::Port, bytes, oxl::sim::Now());
}

void Oxlet3Served::Transmit(std::vector<std::uint8_t>& out, std::uint32_t) {
    std::lock_guard lock(mutex_);
    out.insert(out.end(), toHost_.begin(), toHost_.end());
    toHost_.clear();
}

void Oxlet3Served::OnCharacter(const oxl::sim::Received& character) {
    bool raiseRts = false;
    {
        std::lock_guard lock(mutex_);
        toHost_.push_back(character.data);
        const bool resetAnswer = character.data == oxl::sim::Oxlet3Reader::kColdReset ||
                                 character.data == oxl::sim::Oxlet3Reader::kWarmReset;
        raiseRts = !cardMode_ && resetAnswer && !character.parity_error && !character.framing_error;
        if (raiseRts) cardMode_ = true;
    }
    // On the line's thread, which lets its ends call back into it.
    if (raiseRts) line_->SetRts(true);
}

void Oxlet3Served::OnModemLines(const oxl::sim::ModemLines&) {}

}  // namespace simserve
