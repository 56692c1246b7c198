// CPU time of the T=1 engine per command, with no line: the card's replies are recorded once
// from the card model and replayed, so only the engine's request and reply calls are timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "card/card.h"
#include "card/emission.h"
#include "smclib/smclib.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Engine {
    explicit Engine(const Bytes& apdu) : client(8 + 2048) {
        const SCARD_IO_REQUEST header{SCARD_PROTOCOL_T1, 8};
        std::memcpy(client.data(), &header, sizeof header);
        std::copy(apdu.begin(), apdu.end(), client.begin() + 8);
        requestLength = static_cast<ULONG>(8 + apdu.size());
        ext.SmartcardRequest = {request.data(), MIN_BUFFER_SIZE, 0};
        ext.SmartcardReply = {reply.data(), MIN_BUFFER_SIZE, 0};
        ext.CardCapabilities.T1.IFSC = 254;
        ext.T1.IFSC = 254;
        ext.T1.IFSD = 254;
        ext.T1.IfsdOffered = TRUE;
    }
    // One transmit; each reply comes from `next`. The request header is put back each time,
    // as a client sends a new request (the answer overwrites the shared buffer).
    template <typename Next>
    NTSTATUS Transmit(const Bytes& apdu, Next next) {
        std::copy(apdu.begin(), apdu.end(), client.begin() + 8);
        ext.IoRequest = {client.data(), requestLength, client.data(),
                         static_cast<ULONG>(client.size()), &information};
        NTSTATUS status;
        do {
            SmartcardT1Request(&ext);
            const Bytes& bytes = next(Sent());
            std::copy(bytes.begin(), bytes.end(), reply.begin());
            ext.SmartcardReply.BufferLength = static_cast<ULONG>(bytes.size());
            status = SmartcardT1Reply(&ext);
        } while (status == STATUS_MORE_PROCESSING_REQUIRED);
        return status;
    }
    Bytes Sent() const {
        return Bytes(request.begin(), request.begin() + ext.SmartcardRequest.BufferLength);
    }

    std::array<UCHAR, MIN_BUFFER_SIZE> request{};
    std::array<UCHAR, MIN_BUFFER_SIZE> reply{};
    std::vector<UCHAR> client;
    ULONG requestLength = 0;
    ULONG_PTR information = 0;
    SMARTCARD_EXTENSION ext{};
};

// Two commands' worth of replies: the sequence numbers repeat with that period.
std::vector<Bytes> Record(const Bytes& apdu) {
    oxl::sim::CardConfig config;
    config.ifsc = 254;
    oxl::sim::Card card(config);
    card.Reset(oxl::sim::ResetKind::Cold);
    // The card's IFSD must be ours, as after the session's IFS exchange.
    card.Receive(Bytes{0x00, 0xC1, 0x01, 0xFE, 0x3E});
    Engine engine(apdu);
    std::vector<Bytes> replies;
    for (int i = 0; i < 2; ++i) {
        engine.Transmit(apdu, [&](const Bytes& sent) -> const Bytes& {
            replies.push_back(oxl::sim::Flatten(card.Receive(sent)));
            return replies.back();
        });
    }
    return replies;
}

void RunBench(benchmark::State& state, const Bytes& apdu) {
    const std::vector<Bytes> replies = Record(apdu);
    Engine engine(apdu);
    std::size_t next = 0;
    for (auto _ : state) {
        const NTSTATUS status = engine.Transmit(apdu, [&](const Bytes&) -> const Bytes& {
            const Bytes& reply = replies[next];
            next = (next + 1) % replies.size();
            return reply;
        });
        if (status != STATUS_SUCCESS) state.SkipWithError("transmit failed");
        benchmark::DoNotOptimize(engine.information);
    }
}

void BM_T1SelectMf(benchmark::State& state) {
    RunBench(state, {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00});
}
BENCHMARK(BM_T1SelectMf);

void BM_T1Answer1K(benchmark::State& state) {
    RunBench(state, {0x80, 0xCE, 0x04, 0x00});
}
BENCHMARK(BM_T1Answer1K);

}  // namespace

BENCHMARK_MAIN();
