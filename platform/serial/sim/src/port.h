// One simulated serial port: the state behind a port device and the work of its requests.
//
// Requests run in the caller's thread, at PASSIVE_LEVEL or DISPATCH_LEVEL. Reads that cannot
// be satisfied at once and waits on the event mask stay pending with a cancel routine; the
// line's thread completes them at DISPATCH_LEVEL when bytes, line changes or time-outs come.
// All state is guarded by the port's spin lock, which is never held while calling the line or
// completing a request. Lock order: the cancel lock is released before the port lock is
// taken.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "line/line.h"
#include "nt/wdm.h"
#include "serial/ntddser.h"
#include "serial/sim_port.h"

namespace serial::sim {

class Port;

// The port device's extension: the port behind it (null once the port is gone).
struct PortExtension {
    Port* port;
};

class Port final : public oxl::sim::LineEnd {
public:
    Port(PDEVICE_OBJECT device, std::shared_ptr<oxl::sim::Line> line);
    // Takes the port off the line and cancels what is still pending; not on the line's thread.
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    static Port& Of(PDEVICE_OBJECT device);

    NTSTATUS Create(PIRP irp);
    NTSTATUS Cleanup(PIRP irp);
    NTSTATUS Close(PIRP irp);
    NTSTATUS Read(PIRP irp);
    NTSTATUS Write(PIRP irp);
    NTSTATUS DeviceControl(PIRP irp);

    oxl::sim::Line& Line() const { return *line_; }
    void FailOpens(NTSTATUS status, int count);
    bool IsOpen();
    int Opens();
    int Closes();
    std::size_t Buffered();

    void OnCharacter(const oxl::sim::Received& character) override;
    void OnModemLines(const oxl::sim::ModemLines& lines) override;

private:
    struct Completion {
        PIRP irp;
        NTSTATUS status;
        ULONG_PTR information;
    };
    using Completions = std::vector<Completion>;

    // A read time-out check to schedule on the line's thread.
    struct Timer {
        oxl::sim::Time due;
        std::uint64_t token;
    };

    struct CurrentRead {
        PIRP irp = nullptr;
        ULONG length = 0;
        ULONG count = 0;
        std::optional<oxl::sim::Time> total_deadline;
        std::optional<oxl::sim::Time> interval_deadline;
    };

    class Lock {
    public:
        explicit Lock(Port& port) : lock_(&port.lock_) { KeAcquireSpinLock(lock_, &old_); }
        ~Lock() { KeReleaseSpinLock(lock_, old_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PKSPIN_LOCK lock_;
        KIRQL old_;
    };

    static void CancelRoutine(PDEVICE_OBJECT device, PIRP irp);
    void Cancel(PIRP irp);

    // Completes outside the lock (raising to DISPATCH_LEVEL on the line's thread, as a port's
    // deferred work would) and schedules the time-out check, if any.
    void Finish(Completions& done, const std::optional<Timer>& timer, bool fromLine);
    // Queues a request that will wait, with the cancel routine; false when it was cancelled
    // already, in which case it is added to `done`.
    bool QueueLocked(PIRP irp, Completions& done);
    // Clears the cancel routine of a request the port is about to complete; false when a
    // cancel routine has it (that routine will complete it).
    static bool TakeLocked(PIRP irp);
    // Cancels every pending request, or only the reads.
    void FlushLocked(Completions& done);
    void FlushReadsLocked(Completions& done);

    // Reads (port_read.cpp).
    std::optional<Timer> StartReadsLocked(Completions& done);
    void FillLocked();
    bool FinishReadLocked(NTSTATUS status, Completions& done);
    std::optional<Timer> ArmLocked();
    void OnTimer(std::uint64_t token);

    // Events (port_events.cpp).
    void RaiseEventsLocked(ULONG events, Completions& done);
    NTSTATUS SetWaitMask(PIRP irp);
    NTSTATUS WaitOnMask(PIRP irp);

    // Device-control helpers (port_control.cpp).
    template <typename T>
    NTSTATUS SetBlock(PIRP irp, T* member, NTSTATUS (*check)(const T&));
    template <typename T>
    NTSTATUS GetBlock(PIRP irp, const T* member);
    NTSTATUS SetModemLine(bool rts, bool asserted);
    NTSTATUS Purge(PIRP irp);
    void ConfigureLine();

    PDEVICE_OBJECT device_;
    std::shared_ptr<oxl::sim::Line> line_;
    KSPIN_LOCK lock_ = 0;

    bool open_ = false;
    int opens_ = 0;
    int closes_ = 0;
    int failOpens_ = 0;
    NTSTATUS failStatus_ = STATUS_SUCCESS;

    SERIAL_BAUD_RATE baud_{9600};
    SERIAL_LINE_CONTROL lineControl_{STOP_BIT_1, NO_PARITY, 8};
    SERIAL_CHARS chars_{};
    SERIAL_TIMEOUTS timeouts_{};
    SERIAL_HANDFLOW handflow_{};
    bool dtr_ = false;
    bool rts_ = false;
    bool break_ = false;

    std::deque<UCHAR> received_;
    ULONG modemStatus_ = 0;

    ULONG waitMask_ = 0;
    ULONG history_ = 0;
    PIRP waitIrp_ = nullptr;

    std::deque<PIRP> reads_;  // waiting behind the current read
    CurrentRead read_;
    std::uint64_t timerToken_ = 0;
    std::optional<oxl::sim::Time> timerDue_;
};

}  // namespace serial::sim
