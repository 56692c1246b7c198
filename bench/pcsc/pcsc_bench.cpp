// Through a running pcscd (bench/pcsc/run starts a private one): the round trip of a short
// APDU with SCardTransmit, and the time from a simulated card insertion to the wake-up of a
// client waiting in SCardGetStatusChange. Each benchmark reports the median of its samples
// as the counter median_us; the readers and control FIFOs come from the environment, each
// reader by its FRIENDLYNAME (the first reader pcscd lists under it, whatever numbers pcscd
// adds):
//   OXL_BENCH_READER        a reader with a T=1 card (our handler, simulated line, no pacing)
//   OXL_BENCH_BASELINE      a reader whose card answers 90 00 at once (vpcd and a stub card)
//   OXL_BENCH_EVENTS_FIFO   control FIFO of an empty reader with event-driven presence
//   OXL_BENCH_POLLED_FIFO   control FIFO of an empty reader that pcscd polls (presence=poll)
//   OXL_BENCH_EVENTS_READER, OXL_BENCH_POLLED_READER   those two readers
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

// The full name of the first reader pcscd lists under a FRIENDLYNAME; empty when none.
std::string ReaderNamed(SCARDCONTEXT ctx, const std::string& friendly) {
    DWORD length = 0;
    if (friendly.empty() || SCardListReaders(ctx, nullptr, nullptr, &length) != SCARD_S_SUCCESS) {
        return {};
    }
    std::vector<char> names(length);
    if (SCardListReaders(ctx, nullptr, names.data(), &length) != SCARD_S_SUCCESS) return {};
    names.resize(length);
    // Names follow one another, each ended by a NUL; an empty one ends the list.
    for (std::size_t at = 0; at < names.size() && names[at] != '\0';) {
        std::string name(names.data() + at);
        if (name.rfind(friendly + " ", 0) == 0) return name;
        at += name.size() + 1;
    }
    return {};
}

std::string NoReader(const char* readerVariable) {
    return "no pcscd, or no reader named by " + std::string(readerVariable) + " (\"" +
           Env(readerVariable) + "\")";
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

void TransmitRoundTrip(benchmark::State& state, const char* readerVariable) {
    Context ctx;
    std::string reader = ctx.ok() ? ReaderNamed(ctx.get(), Env(readerVariable)) : "";
    if (reader.empty()) {
        state.SkipWithError(NoReader(readerVariable).c_str());
        return;
    }
    // The baseline's card comes into its reader while the benchmarks start.
    DWORD known = SCARD_STATE_UNAWARE;
    if (!WaitFor(ctx.get(), reader, &known, SCARD_STATE_PRESENT)) {
        state.SkipWithError(("no card in " + reader).c_str());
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

void InsertionWakeUp(benchmark::State& state, const char* fifoVariable,
                     const char* readerVariable) {
    std::string fifo = Env(fifoVariable);
    Context ctx;
    std::string reader = ctx.ok() ? ReaderNamed(ctx.get(), Env(readerVariable)) : "";
    if (reader.empty()) {
        state.SkipWithError(NoReader(readerVariable).c_str());
        return;
    }
    if (fifo.empty()) {
        state.SkipWithError((std::string(fifoVariable) + " not set").c_str());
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
