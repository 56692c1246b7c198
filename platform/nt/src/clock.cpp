// The one kernel clock: system time, tick count, delays and stalls all read it, and port
// drivers and hardware models use the same source, so their times agree.
#include <chrono>
#include <thread>

#include "internal.h"

namespace nt::internal {
namespace {

using SteadyClock = std::chrono::steady_clock;
// Captured at start-up; every time this clock reports counts from here in 100-ns units.
const SteadyClock::time_point gEpoch = SteadyClock::now();
// Tick length in 100-ns units; the default of 100000 is 10 ms.
std::atomic<ULONG> gTick100ns{100000};

}  // namespace

// Converts milliseconds to 100-ns units; for example, 15 ms gives 150000.
void SetTickLength(ULONG tickMs) { gTick100ns = tickMs * 10000; }

LONGLONG Now() {
    auto elapsed = SteadyClock::now() - gEpoch;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
}

ULONG TickLength() { return gTick100ns.load(); }

// A non-negative timeout is an absolute time on this clock and is used as is. A negative one is
// relative and rounded up to whole ticks: with a tick of 100000, -150000 becomes 2 ticks, so the
// deadline is Now() + 200000.
LONGLONG Deadline(LONGLONG timeout) {
    if (timeout >= 0) return timeout;
    LONGLONG tick = TickLength();
    LONGLONG interval = -timeout;
    LONGLONG ticks = (interval + tick - 1) / tick;
    return Now() + ticks * tick;
}

}  // namespace nt::internal

using namespace nt::internal;

ULONG KeQueryTimeIncrement() { return TickLength(); }

void KeQuerySystemTime(LARGE_INTEGER* currentTime) { currentTime->QuadPart = Now(); }

void KeQueryTickCount(LARGE_INTEGER* tickCount) { tickCount->QuadPart = Now() / TickLength(); }

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* interval) {
    if (KeGetCurrentIrql() > APC_LEVEL) {
        Fault("KeDelayExecutionThread called at IRQL %u (a sleep above APC_LEVEL)",
              KeGetCurrentIrql());
    }
    if (interval == nullptr || interval->QuadPart == 0) {
        std::this_thread::yield();
        return STATUS_SUCCESS;
    }
    LONGLONG deadline = Deadline(interval->QuadPart);
    for (LONGLONG now = Now(); now < deadline; now = Now()) {
        // The loop checks again after each sleep, since sleep_for can end before the deadline on
        // this clock.
        std::this_thread::sleep_for(std::chrono::nanoseconds((deadline - now) * 100));
    }
    return STATUS_SUCCESS;
}

void KeStallExecutionProcessor(ULONG microSeconds) {
    // A busy wait that never sleeps; one microsecond is 10 units of 100 ns.
    LONGLONG deadline = Now() + static_cast<LONGLONG>(microSeconds) * 10;
    while (Now() < deadline) {
    }
}
