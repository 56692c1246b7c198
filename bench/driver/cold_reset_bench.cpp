// A cold reset at 9600 bit/s on a paced line, against the time the sequence needs by
// construction: its fixed delays (each a sleep of whole clock ticks), the ATR read, which ends
// at its 50 ms total time-out, and the line time of the two commands and their answers.
#include <benchmark/benchmark.h>

#include <chrono>

#include "card/card_types.h"
#include "nt/ke.h"
#include "stack_fixture.h"

namespace {

// One character of 8 data bits with even parity and 2 stop bits: 12 bit times.
constexpr double kCharacterMs = 12.0 * 1000.0 / 9600.0;

double ConstructedMs() {
    const double tickMs = KeQueryTimeIncrement() / 10000.0;
    double delays = 0;
    for (double delayUs : {1000.0, 100.0, 1000.0, 10000.0, 1000.0, 100.0, 1000.0, 10000.0}) {
        double ticks = static_cast<long>((delayUs / 1000.0 + tickMs - 1e-9) / tickMs);
        delays += ticks * tickMs;
    }
    // Each command byte goes out and its one-byte answer comes back before the next step.
    const double commands = 2 * 2 * kCharacterMs;
    const double atrRead = 50.0;
    return delays + commands + atrRead;
}

void BM_ColdResetPaced9600(benchmark::State& state) {
    BenchStack stack(oxl::sim::MakeCard("t1"), true);
    if (!stack.Ok()) {
        state.SkipWithError("the stack did not start");
        return;
    }
    const double constructed = ConstructedMs();
    double totalMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        NTSTATUS status = stack.Power(SCARD_COLD_RESET);
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (!NT_SUCCESS(status)) {
            state.SkipWithError("cold reset failed");
            return;
        }
        double ms = std::chrono::duration<double, std::milli>(elapsed).count();
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    double measured = totalMs / static_cast<double>(state.iterations());
    state.counters["measured_ms"] = measured;
    state.counters["constructed_ms"] = constructed;
    state.counters["ratio"] = measured / constructed;
}
BENCHMARK(BM_ColdResetPaced9600)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
