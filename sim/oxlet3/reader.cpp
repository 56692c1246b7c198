/*
 * Models the reader on the device end of a Line: port characters and modem-line changes arrive
 * through the LineEnd callbacks on the line's thread, while the public members change the card or
 * plug state from other threads. One mutex guards all state; the Locked helpers, Command and
 * PassToCard run with it held. RTS chooses between command handling and passing bytes to the card,
 * and ConfigureLocked recomputes this end's settings after each change that can affect them. A
 * reset's ATR waits in held_atr_ until card mode is entered, and card answers go out through
 * SendLocked.
 */
#include "oxlet3/reader.h"

#include "atr/atr.h"
#include "card/card_types.h"

namespace oxl::sim {
namespace {

LineSettings CommandSettings() {
    return LineSettings{Oxlet3Reader::kCommandBaud, 8, Parity::Even, StopBits::Two};
}

// 9600 bit/s at Fi 372, Di 1, scaled for the negotiated Fi/Di; reserved codes keep 9600.
std::uint32_t CardBaud(const CardLine& card) {
    std::uint64_t fi = smclib::FiFromCode(card.fi_code);
    std::uint64_t di = smclib::DiFromCode(card.di_code);
    if (fi == 0 || di == 0) return Oxlet3Reader::kCommandBaud;
    // Example: Fi 512, Di 8 gives 9600 x 372 x 8 / 512 = 55800 bit/s; the product is formed in 64
    // bits before the division.
    return static_cast<std::uint32_t>(Oxlet3Reader::kCommandBaud * 372ull * di / fi);
}

// The character waiting time of a T=1 card: (11 + 2^CWI) etu at its rate.
std::chrono::nanoseconds CharacterWaitingTime(const Card& card) {
    std::uint32_t baud = CardBaud(card.Line());
    // A CWI above 15 counts as 15; CWI 13 at 9600 bit/s gives 11 + 8192 = 8203 etu, about 0.854 s.
    std::uint64_t etus = 11 + (1ull << std::min<std::uint8_t>(card.Config().cwi, 15));
    return std::chrono::nanoseconds(etus * 1'000'000'000ull / baud);
}

}  // namespace

Emissions PaceAtr(const Emissions& atr, const AtrPacing& pacing) {
    if (pacing.mode == AtrPacing::Mode::Whole) return atr;
    std::vector<std::uint8_t> bytes = Flatten(atr);
    // A piece_size of 0 counts as 1. Example: 10 bytes in Pieces of 4 give parts of 4, 4 and 2
    // bytes, the first after the card's first delay, the others after `gap`.
    std::size_t piece = pacing.mode == AtrPacing::Mode::Slow ? 1 : std::max<std::size_t>(pacing.piece_size, 1);
    Emissions paced;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        std::size_t end = std::min(bytes.size(), at + piece);
        auto delay = at == 0 ? atr.front().delay : pacing.gap;
        paced.push_back(Emission{delay, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                                  bytes.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    return paced;
}

Oxlet3Reader::Oxlet3Reader(std::shared_ptr<Line> line, std::unique_ptr<Card> card, AtrPacing pacing)
    : line_(std::move(line)), card_(std::move(card)), pacing_(pacing) {
    // The lock is held across Attach, so a callback on the line's thread, which takes the same
    // mutex, waits until settings and presence lines are set; Attach's RTS gives the starting
    // mode.
    std::lock_guard lock(mutex_);
    card_mode_ = line_->Attach(Side::Device, this).rts;
    ConfigureLocked();
    ShowPresenceLocked();
}

Oxlet3Reader::~Oxlet3Reader() {
    // Detach comes first: it waits for a running callback and drops posted actions capturing this,
    // so none runs on the reader while it goes.
    line_->Detach(Side::Device);
    line_->PurgeTransmit(Side::Device);
    line_->SetCts(false);
    line_->SetDsr(false);
}

bool Oxlet3Reader::CardInLocked() const { return card_ != nullptr && card_->Present(); }

void Oxlet3Reader::ShowPresenceLocked() {
    line_->SetDsr(connected_);
    // DSR follows the plug alone; CTS needs the plug and a present card.
    line_->SetCts(connected_ && CardInLocked());
}

void Oxlet3Reader::ConfigureLocked() {
    LineSettings settings = CommandSettings();
    // Card speed applies only in card mode with a powered card; with no card the command settings
    // stay.
    if (card_mode_ && card_ != nullptr) {
        CardLine card = card_->Line();
        if (card.powered) settings.baud = CardBaud(card);
        if (card_->Config().convention == Convention::Inverse) settings.parity = Parity::Odd;
    }
    line_->Configure(Side::Device, settings);
}

void Oxlet3Reader::InsertCard(std::unique_ptr<Card> card) {
    std::lock_guard lock(mutex_);
    // Purging first keeps the old card's characters from arriving after the swap, and clearing
    // atr_held_ keeps its ATR from going out for the new card.
    line_->PurgeTransmit(Side::Device);
    card_ = std::move(card);
    atr_held_ = false;
    ConfigureLocked();
    ShowPresenceLocked();
}

void Oxlet3Reader::RemoveCard() {
    std::lock_guard lock(mutex_);
    // What the card had not sent yet goes with it.
    line_->PurgeTransmit(Side::Device);
    card_.reset();
    atr_held_ = false;
    ConfigureLocked();
    ShowPresenceLocked();
}

void Oxlet3Reader::Unplug() {
    std::lock_guard lock(mutex_);
    line_->PurgeTransmit(Side::Device);
    connected_ = false;
    atr_held_ = false;
    if (card_ != nullptr) card_->PowerOff();
    ShowPresenceLocked();
}

void Oxlet3Reader::Plug() {
    std::lock_guard lock(mutex_);
    connected_ = true;
    // RTS is read again and the settings recomputed, which OnModemLines skips while unplugged.
    card_mode_ = line_->Lines().rts;
    ConfigureLocked();
    ShowPresenceLocked();
}

void Oxlet3Reader::SetAtrPacing(const AtrPacing& pacing) {
    std::lock_guard lock(mutex_);
    pacing_ = pacing;
}

void Oxlet3Reader::SetDefaultCardType(std::string type) {
    std::lock_guard lock(mutex_);
    default_card_type_ = std::move(type);
}

void Oxlet3Reader::RunScript(const ReaderScript& script) {
    // Every event time counts from this one moment, so spacing holds however long the posting loop
    // takes.
    Time start = Now();
    for (const ScriptEvent& event : script) {
        line_->Post(Side::Device, start + event.at, [this, event] { Apply(event); });
    }
}

void Oxlet3Reader::Apply(const ScriptEvent& event) {
    switch (event.action) {
        case ReaderAction::Insert: {
            std::string type;
            {
                // The lock is released before InsertCard, which takes the same non-recursive mutex
                // itself.
                std::lock_guard lock(mutex_);
                type = event.card_type.empty() ? default_card_type_ : event.card_type;
            }
            InsertCard(MakeCard(type));
            break;
        }
        case ReaderAction::Remove: RemoveCard(); break;
        case ReaderAction::Unplug: Unplug(); break;
        case ReaderAction::Plug: Plug(); break;
    }
}

bool Oxlet3Reader::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

bool Oxlet3Reader::CardIn() const {
    std::lock_guard lock(mutex_);
    return CardInLocked();
}

bool Oxlet3Reader::CardMode() const {
    std::lock_guard lock(mutex_);
    return card_mode_;
}

void Oxlet3Reader::OnModemLines(const ModemLines& lines) {
    std::lock_guard lock(mutex_);
    // A DTR change alone reports an unchanged RTS and stops here; while unplugged the new mode is
    // only recorded.
    if (lines.rts == card_mode_) return;
    card_mode_ = lines.rts;
    if (!connected_) return;
    ConfigureLocked();
    if (card_mode_ && atr_held_) {
        atr_held_ = false;
        // Sent after ConfigureLocked, so the ATR goes out at the card's speed and parity.
        SendLocked(PaceAtr(held_atr_, pacing_));
    }
}

void Oxlet3Reader::OnCharacter(const Received& character) {
    std::lock_guard lock(mutex_);
    if (!connected_) return;
    if (card_mode_) {
        PassToCard(character);
    } else {
        Command(character);
    }
}

void Oxlet3Reader::Command(const Received& character) {
    if (character.parity_error || character.framing_error) return;
    switch (character.data) {
        case kPowerOff:
            if (card_ != nullptr) card_->PowerOff();
            atr_held_ = false;
            break;
        case kColdReset:
        case kWarmReset:
            // With no card a reset gives an empty ATR, so nothing is held, yet the command byte is
            // still answered.
            held_atr_ = card_ != nullptr
                            ? card_->Reset(character.data == kColdReset ? ResetKind::Cold : ResetKind::Warm)
                            : Emissions{};
            atr_held_ = !held_atr_.empty();
            break;
        default:
            return;
    }
    const std::uint8_t answer = character.data;
    line_->Send(Side::Device, std::span(&answer, 1), Now());
}

void Oxlet3Reader::PassToCard(const Received& character) {
    // The echo goes first and carries the parity bit as it arrived, so a parity error reaches the
    // port again.
    line_->SendFrame(Side::Device, character.data, character.parity_bit, Now());
    if (card_ == nullptr) return;
    std::uint8_t byte = character.data;
    if (card_->Config().convention == Convention::Inverse) byte = InverseCode(byte);
    bool damaged = character.parity_error || character.framing_error;
    SendLocked(damaged ? card_->OnCorruptedByte(byte) : card_->OnByte(byte));
    // A PTS answer goes out at the old speed; what follows runs at the negotiated one.
    ConfigureLocked();
    WatchForIdleLocked();
}

// A T=1 card learns that a block stopped short when no character follows within its
// character waiting time, as a real card's timer would tell it.
void Oxlet3Reader::WatchForIdleLocked() {
    if (card_ == nullptr || card_->Line().protocol != std::uint8_t{1}) return;
    // Each character to the card bumps the counter; a posted check acts only if no later character
    // bumped it since, so only a pause after the last character calls OnLineIdle.
    const std::uint64_t seen = ++characters_to_card_;
    line_->Post(Side::Device, Now() + CharacterWaitingTime(*card_), [this, seen] {
        std::lock_guard lock(mutex_);
        if (characters_to_card_ != seen || card_ == nullptr || !connected_) return;
        SendLocked(card_->OnLineIdle());
    });
}

void Oxlet3Reader::SendLocked(const Emissions& emissions) {
    if (card_ == nullptr) return;
    Convention convention = card_->Config().convention;
    Time at = Now();
    for (const Emission& emission : emissions) {
        std::vector<std::uint8_t> wire = ToLine(convention, emission.bytes);
        // Each delay counts from when the previous emission's last byte arrives, the time Send
        // returns.
        at = line_->Send(Side::Device, wire, at + emission.delay);
    }
}

}  // namespace oxl::sim
