// Through a running pcscd (bench/pcsc/run starts a private one): the round trip of a short
// APDU with SCardTransmit, and the time from a simulated card insertion to the wake-up of a
// client waiting in SCardGetStatusChange. Each benchmark reports the median of its samples
// as the counter median_us; the reader names and control FIFOs come from the environment:
//   OXL_BENCH_READER        a reader with a T=1 card (our handler, simulated line, no pacing)
//   OXL_BENCH_BASELINE      optional: a reader whose card answers 90 00 at once (vpcd)
//   OXL_BENCH_EVENTS_FIFO   control FIFO of an empty reader with event-driven presence
//   OXL_BENCH_POLLED_FIFO   control FIFO of an empty reader that pcscd polls (presence=poll)
//   OXL_BENCH_EVENTS_READER, OXL_BENCH_POLLED_READER   those two readers' names
#include <benchmark/benchmark.h>
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

double Median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

class Context {
  public:
    Context() {
        ok_ = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx_) == SCARD_S_SUCCESS;
    }
    ~Context() {
        if (ok_) SCardReleaseContext(ctx_);
    }
    bool ok() const { return ok_; }
    SCARDCONTEXT get() const { return ctx_; }

  private:
    SCARDCONTEXT ctx_ = 0;
    bool ok_ = false;
};

void TransmitRoundTrip(benchmark::State& state, const char* readerVariable) {
    std::string reader = Env(readerVariable);
    Context ctx;
    if (reader.empty() || !ctx.ok()) {
        state.SkipWithError((std::string(readerVariable) + " not set or no pcscd").c_str());
        return;
    }
    SCARDHANDLE card;
    DWORD protocol;
    if (SCardConnect(ctx.get(), reader.c_str(), SCARD_SHARE_SHARED,
                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol) != SCARD_S_SUCCESS) {
        state.SkipWithError(("cannot connect to " + reader).c_str());
        return;
    }
    const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
    const BYTE select[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x2F, 0x00};
    std::vector<double> samples;
    for (auto _ : state) {
        BYTE answer[258];
        DWORD length = sizeof answer;
        auto start = Clock::now();
        LONG rc = SCardTransmit(card, pci, select, sizeof select, nullptr, answer, &length);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (rc != SCARD_S_SUCCESS || length < 2 || answer[length - 2] != 0x90) {
            state.SkipWithError("the APDU failed");
            break;
        }
    }
    state.counters["median_us"] = Median(samples);
    SCardDisconnect(card, SCARD_LEAVE_CARD);
}

void Play(const std::string& fifo, const char* line) {
    std::ofstream events(fifo);
    events << line << "\n";
}

// Waits until the reader's state has the flag; false after 10 s.
bool WaitFor(SCARDCONTEXT ctx, const std::string& reader, DWORD* known, DWORD flag) {
    for (;;) {
        SCARD_READERSTATE state{};
        state.szReader = reader.c_str();
        state.dwCurrentState = *known;
        if (SCardGetStatusChange(ctx, 10000, &state, 1) != SCARD_S_SUCCESS) return false;
        *known = state.dwEventState & ~SCARD_STATE_CHANGED;
        if (*known & flag) return true;
    }
}

void InsertionWakeUp(benchmark::State& state, const char* fifoVariable,
                     const char* readerVariable) {
    std::string fifo = Env(fifoVariable), reader = Env(readerVariable);
    Context ctx;
    if (fifo.empty() || reader.empty() || !ctx.ok()) {
        state.SkipWithError("the reader or its control FIFO is not set, or no pcscd");
        return;
    }
    DWORD known = SCARD_STATE_UNAWARE;
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        Play(fifo, "remove");
        bool empty = WaitFor(ctx.get(), reader, &known, SCARD_STATE_EMPTY);
        state.ResumeTiming();
        auto start = Clock::now();
        Play(fifo, "insert:t1");
        bool present = WaitFor(ctx.get(), reader, &known, SCARD_STATE_PRESENT);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!empty || !present) {
            state.SkipWithError("the card event did not reach the client");
            break;
        }
    }
    state.counters["median_us"] = Median(samples);
}

BENCHMARK_CAPTURE(TransmitRoundTrip, handler, "OXL_BENCH_READER")
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TransmitRoundTrip, vpcd_stub, "OXL_BENCH_BASELINE")
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(InsertionWakeUp, event_driven, "OXL_BENCH_EVENTS_FIFO", "OXL_BENCH_EVENTS_READER")
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InsertionWakeUp, polled, "OXL_BENCH_POLLED_FIFO", "OXL_BENCH_POLLED_READER")
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
