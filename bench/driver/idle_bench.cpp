// Card tracking at rest: with a card in and a client waiting for its removal, nothing should
// run between events (the port's wait and the client's request are both pending, no polling).
// Measures the CPU the whole process uses over the idle period, then the time from the card's
// removal (CTS dropping on the line) to the client's wake-up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "card/card_types.h"
#include "stack_fixture.h"

namespace {

double ProcessCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_IdleThenCardRemoved(benchmark::State& state) {
    const auto idle = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        BenchStack stack(oxl::sim::MakeCard("t1"), true);
        if (!stack.Ok()) {
            state.SkipWithError("the stack did not start");
            return;
        }
        auto waiting = stack.Handle().DeviceControlAsync(IOCTL_SMARTCARD_IS_ABSENT, nullptr, 0,
                                                         nullptr, 0);
        if (waiting->DispatchStatus() != STATUS_PENDING) {
            state.SkipWithError("the client's wait did not stay pending");
            return;
        }
        double cpuBefore = ProcessCpuSeconds();
        std::this_thread::sleep_for(idle);
        double idleCpu = ProcessCpuSeconds() - cpuBefore;

        auto removed = std::chrono::steady_clock::now();
        stack.Model().RemoveCard();
        waiting->Wait();
        double latencyMs = std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - removed).count();
        state.counters["idle_s"] = static_cast<double>(idle.count());
        state.counters["idle_cpu_ms"] = idleCpu * 1000.0;
        state.counters["wake_latency_ms"] = latencyMs;
    }
}
BENCHMARK(BM_IdleThenCardRemoved)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
