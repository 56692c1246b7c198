#pragma once
// The serial line between a port (Side::Port) and the device on it (Side::Device).
//
// Each end has its own settings (speed, word length, parity, stop bits). A character sent
// from one end is framed with the sender's settings at the time it was sent and decoded with
// the receiver's settings at the time it arrives (uart.h), so a speed or framing mismatch
// garbles or loses it, and a wrong parity bit arrives as decoded and is counted as a parity
// error at the receiving end. The line only carries bits: coding for a card's convention is
// the device's business.
//
// Characters of one direction arrive in the order they were sent. Without pacing (the
// default) a character arrives as soon as it is sent; with pacing it takes its line time
// (start bit, data bits, parity bit and stop bits at the sender's speed) after the previous
// one. Faults may be injected per direction from a seed (faults.h).
//
// Modem lines: the port drives RTS and DTR, the device CTS and DSR; each end is told of every
// change of the lines the other end drives. The port may also set a break condition, which is
// only traced.
//
// Threads: the line owns one thread (an EventLoop). Characters, line changes and actions
// posted with Post reach the ends there, one at a time, in time order, with no lock held, so
// an end may call back into the line. Every member may be called from any thread. The ends
// must outlive their attachment; Detach (not from the line's thread) waits for a running
// callback to return.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "line/event_loop.h"
#include "line/faults.h"
#include "line/trace.h"
#include "line/uart.h"

namespace oxl::sim {

enum class Side : std::uint8_t { Port, Device };

constexpr Side Other(Side side) { return side == Side::Port ? Side::Device : Side::Port; }

struct ModemLines {
    bool rts = false;  // driven by the port
    bool dtr = false;
    bool cts = false;  // driven by the device
    bool dsr = false;

    bool operator==(const ModemLines&) const = default;
};

// What sits at one end of the line. Called on the line's thread only.
class LineEnd {
  public:
    virtual void OnCharacter(const Received& character) = 0;
    // The lines after a change of one the other end drives.
    virtual void OnModemLines(const ModemLines& lines) = 0;

  protected:
    ~LineEnd() = default;
};

struct ReceiveErrors {
    std::uint64_t parity = 0;
    std::uint64_t framing = 0;

    bool operator==(const ReceiveErrors&) const = default;
};

struct FaultRecord {
    Side from = Side::Port;
    std::uint64_t index = 0;  // of the character in its direction since the plan was set
    FaultKind kind = FaultKind::None;
    std::uint8_t bit = 0;

    bool operator==(const FaultRecord&) const = default;
};

class Line {
  public:
    // Trace entries kept; later ones are counted in DroppedTraceEntries.
    static constexpr std::size_t kTraceLimit = 1 << 18;

    Line();
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Puts `end` on a side (replacing nothing: the side must be free) and returns the lines as
    // they are now; later changes are reported to the end.
    ModemLines Attach(Side side, LineEnd* end);
    // Takes the end off; its pending posted actions are dropped.
    void Detach(Side side);

    void Configure(Side side, const LineSettings& settings);
    LineSettings Settings(Side side) const;
    void SetPacing(bool paced);

    // Sends bytes from a side, framed with its settings; the first starts no earlier than
    // `earliest`. Returns the time the last one arrives.
    Time Send(Side from, std::span<const std::uint8_t> bytes, Time earliest);
    // Sends one character with an explicit parity bit (an echo passes the bit it got).
    Time SendFrame(Side from, std::uint8_t data, bool parity_bit, Time earliest);
    // Drops the characters from a side that have not arrived yet.
    void PurgeTransmit(Side from);

    void SetRts(bool asserted);
    void SetDtr(bool asserted);
    void SetCts(bool asserted);
    void SetDsr(bool asserted);
    void SetBreak(bool on);
    ModemLines Lines() const;

    // Starts injecting faults into the characters sent from a side (a plan with no odds stops).
    void InjectFaults(Side from, const FaultPlan& plan);
    std::vector<FaultRecord> Faults() const;
    ReceiveErrors Errors(Side receiver) const;

    std::vector<TraceEntry> Trace() const;
    std::size_t DroppedTraceEntries() const;
    void ClearTrace();

    // Runs `action` on the line's thread at `due`, unless the end on `to` is detached first.
    void Post(Side to, Time due, std::function<void()> action);
    // Waits until everything due by now has reached the ends (EventLoop::Settle).
    void Settle() { loop_.Settle(); }

  private:
    struct Direction {
        Time free_at{};  // when the last queued character has arrived
        FaultInjector faults;
        std::uint64_t sent = 0;
    };

    Time QueueLocked(Side from, const Frame& frame, Time earliest);
    void Deliver(Side from, const Frame& frame);
    void ChangeLine(TraceKind kind, bool asserted);
    void RecordLocked(const TraceEntry& entry);

    mutable std::mutex mutex_;
    std::array<LineEnd*, 2> ends_{};
    std::array<LineSettings, 2> settings_{};
    std::array<Direction, 2> directions_{};
    std::array<ReceiveErrors, 2> errors_{};
    ModemLines lines_;
    // Changes of the modem lines so far, and how many there had been when each end attached:
    // an end learns the lines as they are when it attaches, so changes made before that must
    // not reach it again with an older picture of the lines.
    std::uint64_t line_changes_ = 0;
    std::array<std::uint64_t, 2> attached_after_{};
    bool break_ = false;
    bool paced_ = false;
    std::vector<FaultRecord> fault_log_;
    std::vector<TraceEntry> trace_;
    std::size_t dropped_trace_ = 0;
    EventLoop loop_;  // last: its thread stops before the state it uses goes
};

}  // namespace oxl::sim
