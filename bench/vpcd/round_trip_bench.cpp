// One APDU round trip of the remote card application over loopback TCP to the stub card,
// which answers 90 00 at once: the cost the vpcd link adds to every command of a vicc card,
// before vicc's own work. With each frame in one write and TCP_NODELAY it should stay in the
// tens of microseconds; a length written apart from its body would cost tens of milliseconds
// (delayed acknowledgement).
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "vpcd/remote_application.h"
#include "vpcd/stub_card.h"

namespace oxl::sim::vpcd {
namespace {

void BM_RemoteRoundTrip(benchmark::State& state) {
    std::string error;
    const std::uint16_t port = LoopbackListener::Open(0, &error)->Port();
    std::thread stub([port] {
        std::string stub_error;
        auto connection =
            FrameConnection::Connect("127.0.0.1", port, Milliseconds{10'000}, &stub_error);
        if (connection) ServeStubCard(*connection, &stub_error);
    });
    {
        RemoteOptions options;
        options.port = port;
        RemoteApplication app(options);
        if (!app.Connected()) state.SkipWithError("the stub card did not connect");
        const CommandApdu command{0x00, 0xA4, 0x00, 0x0C, {0x3F, 0x00}, 0, false};
        const auto bytes = static_cast<std::size_t>(state.range(0));
        const CommandApdu large{0x00, 0xD6, 0x00, 0x00, std::vector<std::uint8_t>(bytes, 0x5A),
                                0,    false};
        for (auto _ : state) {
            ResponseApdu answer = app.Process(bytes == 0 ? command : large);
            benchmark::DoNotOptimize(answer);
            if (answer.sw != 0x9000) {
                state.SkipWithError("the stub card did not answer 90 00");
                break;
            }
        }
    }
    stub.join();
}
BENCHMARK(BM_RemoteRoundTrip)
    ->Arg(0)
    ->Arg(255)
    ->Arg(4096)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace oxl::sim::vpcd

BENCHMARK_MAIN();
