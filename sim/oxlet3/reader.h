#pragma once
// The Oxlet3 serial smart-card reader, on the device end of a line.
//
// RTS released = command mode: the bytes "O" (0x4F, card power off), "C" (0x43, cold reset)
// and "W" (0x57, warm reset) each act on the card and are answered with one byte, the command
// byte itself; other bytes and bytes that arrive with a parity or framing error are ignored.
// RTS asserted = card mode: every byte that arrives is echoed at once, as it came (the card's
// I/O line is shared), and passed to the card; the card's answers go back up the line with
// the pauses the card asks for. The ATR of a reset is held until card mode is entered again,
// then sent whole, in pieces or slowly (AtrPacing).
//
// DSR is asserted while the reader is plugged in, CTS while a card that is present is in it.
// Unplugged, the reader answers nothing and powers its card off.
//
// Line settings of its end: command mode 9600 bit/s, 8 data bits, even parity, 2 stop bits;
// card mode the card's speed (9600 x 372/Fi x Di after a PTS, from a 3.5712 MHz card clock),
// with odd parity on the wire for an inverse-convention card (its inverted parity bit, read
// with the direct convention). The card's bytes go on the wire through ToLine.
//
// Threads: the model runs on the line's thread; its public members may be called from any
// other thread and take effect at once (line changes reach the port in the line's order).
// Destroying it takes it off the line, releasing DSR and CTS; not from the line's thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "card/card.h"
#include "line/line.h"
#include "oxlet3/script.h"

namespace oxl::sim {

struct AtrPacing {
    enum class Mode : std::uint8_t {
        Whole,   // as the card sends it
        Pieces,  // piece_size bytes, then a pause of `gap`
        Slow,    // one byte, then a pause of `gap`
    };
    Mode mode = Mode::Whole;
    std::size_t piece_size = 4;
    std::chrono::microseconds gap{20'000};
};

// The ATR emissions regrouped as the pacing says; the first part keeps the card's first delay.
Emissions PaceAtr(const Emissions& atr, const AtrPacing& pacing);

class Oxlet3Reader final : public LineEnd {
  public:
    static constexpr std::uint8_t kPowerOff = 0x4F;
    static constexpr std::uint8_t kColdReset = 0x43;
    static constexpr std::uint8_t kWarmReset = 0x57;
    static constexpr std::uint32_t kCommandBaud = 9600;

    // Plugs the reader into the line, with `card` in it (null: no card).
    Oxlet3Reader(std::shared_ptr<Line> line, std::unique_ptr<Card> card, AtrPacing pacing = {});
    ~Oxlet3Reader();
    Oxlet3Reader(const Oxlet3Reader&) = delete;
    Oxlet3Reader& operator=(const Oxlet3Reader&) = delete;

    // Replaces the card (any card in the reader is removed first).
    void InsertCard(std::unique_ptr<Card> card);
    void RemoveCard();
    void Unplug();
    void Plug();
    void SetAtrPacing(const AtrPacing& pacing);
    // The card type a script's plain "insert" puts in (default "t1").
    void SetDefaultCardType(std::string type);
    // Runs the script's events on the line's thread, timed from now.
    void RunScript(const ReaderScript& script);

    bool Connected() const;
    bool CardIn() const;
    bool CardMode() const;

    void OnCharacter(const Received& character) override;
    void OnModemLines(const ModemLines& lines) override;

  private:
    void Apply(const ScriptEvent& event);
    void Command(const Received& character);
    void PassToCard(const Received& character);
    void WatchForIdleLocked();
    void SendLocked(const Emissions& emissions);
    void ConfigureLocked();
    void ShowPresenceLocked();
    bool CardInLocked() const;

    std::shared_ptr<Line> line_;
    mutable std::mutex mutex_;
    std::unique_ptr<Card> card_;
    AtrPacing pacing_;
    std::string default_card_type_ = "t1";
    bool connected_ = true;
    bool card_mode_ = false;
    bool atr_held_ = false;
    std::uint64_t characters_to_card_ = 0;  // in card mode, to tell a pause from a stream
    Emissions held_atr_;
};

}  // namespace oxl::sim
