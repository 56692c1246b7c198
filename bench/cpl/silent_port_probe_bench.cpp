// The probe of a COM port where nothing answers, on the Linux host: a pseudo-terminal stands
// for the port and nobody writes to its other end. The probe waits out its limits (power-on
// test, then resynchronisation and identify reads at one speed, about 3.6 s); those waits
// must sleep, so its processor time must stay a small fraction of its wall time. The run is
// marked as an error when the fraction exceeds kMaxCpuShare.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "cpl/detect/probe_link.h"
#include "platform/host/posix/posix_clock.h"
#include "platform/host/posix/posix_com_ports.h"

namespace {

constexpr double kMaxCpuShare = 0.05;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_SilentPortProbe(benchmark::State& state) {
    int master = -1;
    int slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("openpty failed");
        return;
    }
    platform::posix::PosixComPorts ports;
    ports.SetPortPath(1, name);
    platform::posix::PosixClock clock;
    rdprobe::ProbeLink link;

    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = ThreadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        if (!rdprobe::OpenProbePort(link, ports, 1)) {
            state.SkipWithError("the pseudo-terminal did not open as COM1");
            break;
        }
        const bool powerOn = rdprobe::TestPowerOnAnswer(link, clock, 1);
        rdprobe::ConfigureLine(link, 1, 9600);
        const int code = rdprobe::QueryDeviceCode(link, clock, 0);
        rdprobe::CloseProbePort(link);
        benchmark::DoNotOptimize(powerOn);
        benchmark::DoNotOptimize(code);
        cpu += ThreadCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    close(slave);
    close(master);
    if (wall <= 0) return;
    state.counters["cpu_ms"] =
        benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
    state.counters["wall_ms"] =
        benchmark::Counter(wall * 1e3 / static_cast<double>(state.iterations()));
    state.counters["cpu_share"] = cpu / wall;
    if (cpu / wall > kMaxCpuShare)
        state.SkipWithError("the probe burns the processor while it waits");
}

BENCHMARK(BM_SilentPortProbe)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
