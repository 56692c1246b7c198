// Line pacing against the physical limit: a burst of characters sent on a paced line should
// take count x (start + data + parity + stop bits) / speed, neither less nor much more.
// Reports actual/expected for each setting; 1.0 is the physical limit.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "line/line.h"

namespace oxl::sim {
namespace {

// Counts arrivals and wakes the benchmark when the burst is in.
class CountingEnd final : public LineEnd {
  public:
    void Expect(std::size_t count) {
        std::lock_guard lock(mutex_);
        expected_ = count;
        received_ = 0;
    }
    void WaitAll() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return received_ >= expected_; });
    }
    void OnCharacter(const Received&) override {
        std::lock_guard lock(mutex_);
        if (++received_ >= expected_) done_.notify_all();
    }
    void OnModemLines(const ModemLines&) override {}

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t expected_ = 0;
    std::size_t received_ = 0;
};

void BM_PacedBurst(benchmark::State& state) {
    const LineSettings settings{static_cast<std::uint32_t>(state.range(0)),
                                static_cast<std::uint8_t>(state.range(1)),
                                static_cast<Parity>(state.range(2)),
                                static_cast<StopBits>(state.range(3))};
    const auto count = static_cast<std::size_t>(state.range(4));
    Line line;
    CountingEnd device;
    line.Attach(Side::Device, &device);
    line.Configure(Side::Port, settings);
    line.Configure(Side::Device, settings);
    line.SetPacing(true);
    std::vector<std::uint8_t> burst(count, 0x55);
    const double expected = std::chrono::duration<double>(LineTime(settings, count)).count();
    double actual = 0;
    for (auto _ : state) {
        device.Expect(count);
        Time start = Now();
        line.Send(Side::Port, burst, start);
        device.WaitAll();
        double seconds = std::chrono::duration<double>(Now() - start).count();
        actual += seconds;
        state.SetIterationTime(seconds);
    }
    line.Detach(Side::Device);
    state.counters["expected_ms"] = expected * 1000;
    state.counters["actual/expected"] = actual / static_cast<double>(state.iterations()) / expected;
    state.counters["bits_per_char"] = FrameHalfBits(settings) / 2.0;
}

// speed, data bits, parity, stop bits, characters
BENCHMARK(BM_PacedBurst)
    ->Args({9600, 8, static_cast<int>(Parity::Even), static_cast<int>(StopBits::Two), 200})
    ->Args({9600, 8, static_cast<int>(Parity::None), static_cast<int>(StopBits::One), 200})
    ->Args({38400, 8, static_cast<int>(Parity::Even), static_cast<int>(StopBits::Two), 500})
    ->Args({115200, 8, static_cast<int>(Parity::None), static_cast<int>(StopBits::One), 2000})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace oxl::sim

BENCHMARK_MAIN();
