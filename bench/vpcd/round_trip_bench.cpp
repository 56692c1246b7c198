// One APDU round trip of the remote card application over loopback TCP to the stub card,
// which answers 90 00 at once: the cost the vpcd link adds to every command of a vicc card,
// before vicc's own work. With each frame in one write and TCP_NODELAY it should stay in the
// tens of microseconds; a length written apart from its body would cost tens of milliseconds
// (delayed acknowledgement).
//
// And the stub card served by a vpcd side that writes each frame's length and body apart with
// Nagle's algorithm on, as Debian's vpcd driver does (the pcscd benchmark's baseline): the
// stub acknowledges the length at once, so this too should stay in the tens of microseconds.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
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

// A loopback listening socket with the system's defaults (Nagle on); -1 on failure.
int NagleListener(std::uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void BM_StubAnswersSplitFrames(benchmark::State& state) {
    std::uint16_t port = 0;
    const int listener = NagleListener(&port);
    if (listener < 0) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    std::thread stub([port] {
        std::string error;
        auto connection = FrameConnection::Connect("127.0.0.1", port, Milliseconds{10'000}, &error);
        if (connection) ServeStubCard(*connection, &error);
    });
    const int fd = accept(listener, nullptr, nullptr);
    const std::array<std::uint8_t, 2> length{0x00, 0x07};
    const std::array<std::uint8_t, 7> select{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
    for (auto _ : state) {
        std::array<std::uint8_t, 4> answer{};
        std::size_t got = 0;
        bool ok = fd >= 0 && WriteAll(fd, length.data(), length.size()) &&
                  WriteAll(fd, select.data(), select.size());
        while (ok && got < answer.size()) {
            const ssize_t n = recv(fd, answer.data() + got, answer.size() - got, 0);
            ok = n > 0;
            if (ok) got += static_cast<std::size_t>(n);
        }
        if (!ok || answer != std::array<std::uint8_t, 4>{0x00, 0x02, 0x90, 0x00}) {
            state.SkipWithError("the stub card did not answer 90 00");
            break;
        }
    }
    if (fd >= 0) close(fd);  // the stub leaves when its connection closes
    close(listener);
    stub.join();
}
BENCHMARK(BM_StubAnswersSplitFrames)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace oxl::sim::vpcd

BENCHMARK_MAIN();
