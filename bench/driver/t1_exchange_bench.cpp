// T=1 exchanges through the whole stack.
//
// Paced: a command asking for 255 bytes, at 9600 and at 115200 bit/s, against the line-time
// limit: every character the protocol must carry, at its length on the line (12 bit times:
// 8 data bits, parity, 2 stop bits), in the order the half-duplex line allows. Each block we
// send costs its characters plus one for the reader's echo of the last one, which the card's
// answer follows; the card answers 257 bytes in two blocks (254 + 3, our IFSD) with our
// acknowledgement between them. The card takes no time of its own.
//
// Unpaced: the CPU time the whole process spends per APDU (driver, library, port driver and
// models together), with the line taking no time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "card/card_types.h"
#include "stack_fixture.h"

namespace {

const std::vector<unsigned char> kRead255 = {0x80, 0xCE, 0x00, 0xFF, 0xFF};
const std::vector<unsigned char> kSelectMf = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};

// Blocks (prologue + information + LRC) on the line for kRead255.
constexpr int kOurBlocks[] = {3 + 5 + 1, 3 + 0 + 1};     // the command, the acknowledgement
constexpr int kCardBlocks[] = {3 + 254 + 1, 3 + 3 + 1};  // the answer in two chained blocks

double LineLimitMs(double bitsPerSecond) {
    int characters = 0;
    for (int block : kOurBlocks) characters += block + 1;
    for (int block : kCardBlocks) characters += block;
    return characters * 12.0 * 1000.0 / bitsPerSecond;
}

// A T=1 card that offers the reader rate `ta1` (absent: the default 9600 bit/s).
std::unique_ptr<oxl::sim::Card> T1Card(std::optional<std::uint8_t> ta1) {
    oxl::sim::CardConfig config = *oxl::sim::CardConfigFor("t1");
    config.ta1 = ta1;
    return std::make_unique<oxl::sim::Card>(config);
}

bool Prepare(BenchStack& stack, benchmark::State& state) {
    std::vector<unsigned char> answer;
    if (!stack.Ok() || !NT_SUCCESS(stack.Power(SCARD_COLD_RESET)) ||
        !NT_SUCCESS(stack.SetProtocol(SCARD_PROTOCOL_T1)) ||
        !NT_SUCCESS(stack.Transmit(SCARD_PROTOCOL_T1, kSelectMf, &answer))) {
        state.SkipWithError("the card session did not start");
        return false;
    }
    return true;
}

void BM_T1Read255Paced(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    std::optional<std::uint8_t> ta1;
    if (rate == 115200) ta1 = 0x18;  // Fi 372, Di 12
    BenchStack stack(T1Card(ta1), true);
    if (!Prepare(stack, state)) return;
    double totalMs = 0;
    std::vector<unsigned char> answer;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        NTSTATUS status = stack.Transmit(SCARD_PROTOCOL_T1, kRead255, &answer);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!NT_SUCCESS(status) || answer.size() != sizeof(SCARD_IO_REQUEST) + 257) {
            state.SkipWithError("the exchange failed");
            return;
        }
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    double measured = totalMs / static_cast<double>(state.iterations());
    state.counters["measured_ms"] = measured;
    state.counters["line_limit_ms"] = LineLimitMs(rate);
    state.counters["ratio"] = measured / LineLimitMs(rate);
}
BENCHMARK(BM_T1Read255Paced)->Arg(9600)->Arg(115200)->UseManualTime()->Iterations(10)
    ->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_ApduCpuUnpaced(benchmark::State& state) {
    BenchStack stack(T1Card(std::nullopt), false);
    if (!Prepare(stack, state)) return;
    std::vector<unsigned char> answer;
    double cpu = 0;
    for (auto _ : state) {
        double before = ProcessCpuSeconds();
        NTSTATUS status = stack.Transmit(SCARD_PROTOCOL_T1, kSelectMf, &answer);
        cpu += ProcessCpuSeconds() - before;
        if (!NT_SUCCESS(status)) {
            state.SkipWithError("the exchange failed");
            return;
        }
    }
    state.counters["process_cpu_us_per_apdu"] = cpu * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ApduCpuUnpaced)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
