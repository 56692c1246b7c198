/*
 * Joins a port end and a device end. Each direction keeps its own fault injector, character count
 * and next free time, so its characters queue one after another. Each character becomes a loop
 * action due at its arrival, where it is traced and read with the receiver's settings. Modem line
 * and break changes pass through the same loop, so the ends and the trace see one order, and owner
 * numbers let purges and Detach drop only their own actions.
 */
#include "line/line.h"

#include <algorithm>

namespace oxl::sim {
namespace {

// Owners of the loop's actions: characters from a side (for purges) and actions for the end
// on a side (for detaching).
unsigned CharactersFrom(Side side) { return side == Side::Port ? 1 : 2; }
unsigned ActionsFor(Side side) { return side == Side::Port ? 3 : 4; }
// Line changes are traced whether or not an end is there to hear of them.
constexpr unsigned kLineChanges = 5;
std::size_t Index(Side side) { return side == Side::Port ? 0 : 1; }

}  // namespace

Line::Line() = default;

Line::~Line() = default;

ModemLines Line::Attach(Side side, LineEnd* end) {
    std::lock_guard lock(mutex_);
    ends_[Index(side)] = end;
    // Changes numbered up to this one are already in lines_, which Attach returns, so their queued
    // notifications are held back from this end.
    attached_after_[Index(side)] = line_changes_;
    return lines_;
}

void Line::Detach(Side side) {
    {
        std::lock_guard lock(mutex_);
        ends_[Index(side)] = nullptr;
    }
    // Clearing the end first keeps queued actions from reaching it. After its pending actions are
    // dropped and a running one is waited out, the caller may destroy the end, except on the loop
    // thread, where WaitIdle returns at once.
    loop_.Remove(ActionsFor(side));
    loop_.WaitIdle();
}

void Line::Configure(Side side, const LineSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_[Index(side)] = settings;
}

LineSettings Line::Settings(Side side) const {
    std::lock_guard lock(mutex_);
    return settings_[Index(side)];
}

void Line::SetPacing(bool paced) {
    std::lock_guard lock(mutex_);
    paced_ = paced;
}

Time Line::QueueLocked(Side from, const Frame& frame, Time earliest) {
    Direction& direction = directions_[Index(from)];
    FaultDecision fault = direction.faults.Next(frame.settings.data_bits);
    if (fault.kind != FaultKind::None) {
        fault_log_.push_back(FaultRecord{from, direction.sent, fault.kind, fault.bit});
    }
    direction.sent++;
    // Characters of one direction never overlap: with pacing and a line time of 1 ms, three bytes
    // sent at once arrive 1, 2 and 3 ms from now. A late character moves free_at as well, so
    // everything behind it is also late.
    Time start = std::max({earliest, direction.free_at, Now()});
    Time arrival = start + (paced_ ? LineTime(frame.settings) : Time(0));
    if (fault.kind == FaultKind::Late) arrival += direction.faults.Plan().late_by;
    direction.free_at = arrival;
    Frame sent = frame;
    // Example: with bit 3 flipped, data 0x41 arrives as 0x49 while the parity bit still belongs to
    // 0x41.
    if (fault.kind == FaultKind::Corrupted) sent.data ^= static_cast<std::uint8_t>(1u << fault.bit);
    // The trace shows the character as it was sent, before a fault changed it.
    loop_.Post(arrival, CharactersFrom(from), [this, from, frame, sent, kind = fault.kind] {
        {
            std::lock_guard lock(mutex_);
            RecordLocked(TraceEntry{Now(), from == Side::Port ? TraceKind::ToDevice : TraceKind::ToPort,
                                    frame.data, kind});
        }
        // A lost character is still traced but never reaches the other end.
        if (kind != FaultKind::Lost) Deliver(from, sent);
    });
    return arrival;
}

void Line::Deliver(Side from, const Frame& frame) {
    Side to = Other(from);
    LineEnd* end;
    std::vector<Received> characters;
    {
        std::lock_guard lock(mutex_);
        end = ends_[Index(to)];
        // The receiver's settings at arrival time decide the characters, so a Configure while a
        // character is in flight changes how it is read.
        characters = Receive(frame, settings_[Index(to)]);
        for (const Received& character : characters) {
            if (character.parity_error) errors_[Index(to)].parity++;
            if (character.framing_error) errors_[Index(to)].framing++;
        }
    }
    // Errors are counted even when no end is attached. OnCharacter runs without the lock, so the
    // end may call back into the line.
    if (end == nullptr) return;
    for (const Received& character : characters) end->OnCharacter(character);
}

Time Line::Send(Side from, std::span<const std::uint8_t> bytes, Time earliest) {
    std::lock_guard lock(mutex_);
    // With no bytes this is the result: the later of earliest and the direction's free time.
    Time arrival = std::max(earliest, directions_[Index(from)].free_at);
    for (std::uint8_t byte : bytes) {
        arrival = QueueLocked(from, MakeFrame(settings_[Index(from)], byte), earliest);
    }
    return arrival;
}

Time Line::SendFrame(Side from, std::uint8_t data, bool parity_bit, Time earliest) {
    std::lock_guard lock(mutex_);
    Frame frame = MakeFrame(settings_[Index(from)], data);
    // Replaces the parity bit that MakeFrame computed, so a caller can send a parity that
    // disagrees with the data.
    frame.parity_bit = parity_bit;
    return QueueLocked(from, frame, earliest);
}

void Line::PurgeTransmit(Side from) {
    loop_.Remove(CharactersFrom(from));
    std::lock_guard lock(mutex_);
    // Later characters no longer wait behind the dropped ones.
    directions_[Index(from)].free_at = Now();
}

void Line::ChangeLine(TraceKind kind, bool asserted) {
    // RTS and DTR are the port's and reach the device; CTS and DSR the other way.
    bool toDevice = kind == TraceKind::Rts || kind == TraceKind::Dtr;
    Side to = toDevice ? Side::Device : Side::Port;
    ModemLines lines;
    std::uint64_t change;
    {
        std::lock_guard lock(mutex_);
        bool& line = kind == TraceKind::Rts   ? lines_.rts
                     : kind == TraceKind::Dtr ? lines_.dtr
                     : kind == TraceKind::Cts ? lines_.cts
                                              : lines_.dsr;
        if (line == asserted) return;
        line = asserted;
        lines = lines_;
        change = ++line_changes_;
    }
    // The change reaches the other end, and the trace, in the order of everything else.
    loop_.Post(Now(), kLineChanges, [this, to, lines, kind, asserted, change] {
        LineEnd* end;
        {
            std::lock_guard lock(mutex_);
            RecordLocked(TraceEntry{Now(), kind, static_cast<std::uint8_t>(asserted), FaultKind::None});
            // Example: with line_changes_ at 4 this change is 5. If the end attaches before this
            // action runs, attached_after_ is 5, so the end learns of the change from Attach
            // instead.
            end = change > attached_after_[Index(to)] ? ends_[Index(to)] : nullptr;
        }
        if (end != nullptr) end->OnModemLines(lines);
    });
}

void Line::SetRts(bool asserted) { ChangeLine(TraceKind::Rts, asserted); }
void Line::SetDtr(bool asserted) { ChangeLine(TraceKind::Dtr, asserted); }
void Line::SetCts(bool asserted) { ChangeLine(TraceKind::Cts, asserted); }
void Line::SetDsr(bool asserted) { ChangeLine(TraceKind::Dsr, asserted); }

void Line::SetBreak(bool on) {
    {
        std::lock_guard lock(mutex_);
        if (break_ == on) return;
        break_ = on;
    }
    // Break is only traced; no end is told of it.
    loop_.Post(Now(), kLineChanges, [this, on] {
        std::lock_guard lock(mutex_);
        RecordLocked(TraceEntry{Now(), TraceKind::Break, static_cast<std::uint8_t>(on), FaultKind::None});
    });
}

ModemLines Line::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void Line::InjectFaults(Side from, const FaultPlan& plan) {
    std::lock_guard lock(mutex_);
    directions_[Index(from)].faults = FaultInjector(plan);
    // Restarts the seed's sequence and the count that FaultRecord indices use; earlier records
    // stay in the log.
    directions_[Index(from)].sent = 0;
}

std::vector<FaultRecord> Line::Faults() const {
    std::lock_guard lock(mutex_);
    return fault_log_;
}

ReceiveErrors Line::Errors(Side receiver) const {
    std::lock_guard lock(mutex_);
    return errors_[Index(receiver)];
}

void Line::RecordLocked(const TraceEntry& entry) {
    if (trace_.size() < kTraceLimit) {
        trace_.push_back(entry);
    } else {
        dropped_trace_++;
    }
}

std::vector<TraceEntry> Line::Trace() const {
    std::lock_guard lock(mutex_);
    return trace_;
}

std::size_t Line::DroppedTraceEntries() const {
    std::lock_guard lock(mutex_);
    return dropped_trace_;
}

void Line::ClearTrace() {
    std::lock_guard lock(mutex_);
    trace_.clear();
    dropped_trace_ = 0;
}

void Line::Post(Side to, Time due, std::function<void()> action) {
    loop_.Post(due, ActionsFor(to), [this, to, action = std::move(action)] {
        {
            std::lock_guard lock(mutex_);
            // An end detached after this was posted gets nothing; the action itself runs without
            // the lock.
            if (ends_[Index(to)] == nullptr) return;
        }
        action();
    });
}

}  // namespace oxl::sim
