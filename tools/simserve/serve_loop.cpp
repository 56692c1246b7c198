/*
 * Runs the server's poll loop. Each turn reads every host's line settings, then waits up to
 * kTurnMs for input or a stop. It hands purges and written bytes to the devices, then collects
 * what each device has due and writes it to the port's master. Settings reach a device only when
 * they change, through UpdateLine, which TakeInput also calls before each batch of bytes.
 */
#include "tools/simserve/serve_loop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/simserve/host_line.h"

namespace simserve {
namespace {

// The poll timeout in milliseconds: it bounds how late a due answer goes out when no input wakes
// the loop.
constexpr int kTurnMs = 2;

void UpdateLine(ServedPort& port, std::uint32_t now) {
    sim::detect::LineParams line;
    if (!ReadHostLine(port.pty->Master(), line)) return;
    // The first successful read is always handed on, since lineKnown starts false; after that only
    // changes are. A failed read keeps the settings last handed on.
    if (port.lineKnown && line == port.line) return;
    port.line = line;
    port.lineKnown = true;
    port.device->SetHostLine(line, now);
}

bool TakeInput(ServedPort& port, std::string& error) {
    PtyPort::Input input;
    // Reads the master until Read has nothing to tell, so one wakeup takes every packet waiting. A
    // purge is handed on before any bytes from the same read.
    while (true) {
        if (!port.pty->Read(input)) {
            error = port.name + ": the pseudo-terminal " + port.pty->SlavePath() +
                    " failed: " + std::strerror(errno);
            return false;
        }
        if (input.bytes.empty() && !input.purgedInput) return true;
        const std::uint32_t now = NowMs();
        if (input.purgedInput) port.device->HostPurgedInput(now);
        if (!input.bytes.empty()) {
            UpdateLine(port, now);
            port.device->Receive(input.bytes, now);
        }
    }
}

}  // namespace

std::uint32_t NowMs() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

bool Serve(std::vector<ServedPort>& ports, int stopFd, bool stopAtEof, std::string& error) {
    std::vector<pollfd> waits;
    for (const ServedPort& port : ports) waits.push_back({port.pty->Master(), POLLIN, 0});
    waits.push_back({stopFd, POLLIN, 0});
    if (stopAtEof) waits.push_back({STDIN_FILENO, POLLIN, 0});
    std::vector<std::uint8_t> out;
    while (true) {
        for (ServedPort& port : ports) UpdateLine(port, NowMs());
        if (poll(waits.data(), waits.size(), kTurnMs) < 0 && errno != EINTR) {
            error = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        // The stop descriptor sits right after the ports' entries and standard input after it, in
        // the order they were pushed.
        if (waits[ports.size()].revents != 0) return true;
        if (stopAtEof && waits[ports.size() + 1].revents != 0) {
            char ignored[256];
            // Standard input is read and thrown away; its end (0) or a read error stops the loop.
            if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) return true;
        }
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if ((waits[i].revents & (POLLERR | POLLNVAL)) != 0) {
                error = ports[i].name + ": the pseudo-terminal " + ports[i].pty->SlavePath() +
                        " failed";
                return false;
            }
            if ((waits[i].revents & POLLIN) != 0 && !TakeInput(ports[i], error)) return false;
        }
        for (ServedPort& port : ports) {
            out.clear();
            port.device->Transmit(out, NowMs());
            // Bytes the host's queue refuses are counted, not kept for a later turn.
            if (!out.empty()) port.dropped += port.pty->Write(out);
        }
    }
}

}  // namespace simserve
