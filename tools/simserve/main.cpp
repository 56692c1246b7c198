// simserve: serves the simulated serial devices of a scenario on pseudo-terminals, so that
// programs using real serial-port code (the POSIX port drivers, a Win32 program under Wine
// with its COM ports mapped to the slave ends) talk to the hardware models.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/scenario/detection_device.h"
#include "sim/scenario/scenario.h"
#include "tools/simserve/detection_device_served.h"
#include "tools/simserve/oxlet3_served.h"
#include "tools/simserve/serve_loop.h"

namespace {

// Printed whole for --help. Its option list and port kinds must be kept in step with the parsing
// in main and with ParseScenario.
const char kUsage[] =
    "usage: simserve [--link-dir DIR] [--stop-at-eof] SCENARIO\n"
    "\n"
    "Serves each COM port of SCENARIO on a pseudo-terminal pair until SIGTERM or SIGINT, and\n"
    "prints \"comN PATH\" for the slave end of each once all of them are served.\n"
    "\n"
    "SCENARIO is a scenario name or a list as rdprobe --sim takes it, such as\n"
    "  com1=framed:22@19200,com2=framed:23@9600+node1:22,com3=silent,com4=oxlet3:t0\n"
    "per port: framed:CODE@SPEED[+nodeN:CODE...], poweron, silent, oxlet3[:CARD] or none.\n"
    "The host's speed and stop bits are read from the pair: a framed reader answers only at\n"
    "its speed. A pseudo-terminal carries no parity (Linux keeps it at 8 data bits, no parity)\n"
    "and no modem lines: a purge of the host's receive queue stands for its DTR and RTS\n"
    "dropping and rising (the power-on reader answers it) and, for the Oxlet3 reader, for RTS\n"
    "dropping, while the answer to a reset command raises RTS.\n"
    "\n"
    "  --link-dir DIR   also make DIR/comN a symbolic link to the slave end of COMn (removed at\n"
    "                   exit)\n"
    "  --stop-at-eof    also stop when standard input reaches its end\n"
    "  --help           this text\n"
    "  --version        the program's version\n";

// Exit status 2 marks a bad command line or scenario. Failure below returns 1 for an error while
// setting up or serving, so callers can tell the two apart.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "simserve: %s (see simserve --help)\n", message.c_str());
    return 2;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "simserve: %s\n", message.c_str());
    return 1;
}

// Oxlet3 ports get the reader model with their card. Every other kind goes through
// MakeDetectionDevice, and DetectionDeviceServed also accepts a null device.
std::unique_ptr<simserve::ServedDevice> MakeServed(const sim::scenario::PortDevice& device) {
    if (device.kind == sim::scenario::PortDeviceKind::Oxlet3) {
        return std::make_unique<simserve::Oxlet3Served>(device.card);
    }
    return std::make_unique<simserve::DetectionDeviceServed>(
        sim::scenario::MakeDetectionDevice(device));
}

}  // namespace

int main(int argc, char** argv) {
    std::string linkDir;
    bool stopAtEof = false;
    std::vector<std::string> operands;
    // Options and the operand may come in any order, and a later --link-dir overrides an earlier
    // one. For example, "--stop-at-eof com1=silent --link-dir /tmp/l" gives stopAtEof true,
    // linkDir /tmp/l and one operand. --help and --version exit at once, even when later arguments
    // are wrong.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("simserve 0.1.0");
            return 0;
        }
        if (arg == "--link-dir") {
            // A --link-dir with nothing after it is refused instead of reading past the end of
            // argv.
            if (i + 1 == argc) return UsageError("--link-dir needs a directory");
            linkDir = argv[++i];
        } else if (arg == "--stop-at-eof") {
            stopAtEof = true;
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("unknown option " + arg);
        } else {
            operands.push_back(arg);
        }
    }
    // Both no scenario and two scenarios are usage errors.
    if (operands.size() != 1) return UsageError("give one scenario");
    std::string error;
    const auto scenario = sim::scenario::ParseScenario(operands[0], error);
    if (!scenario) return UsageError(error);
    if (scenario->ports.empty()) return UsageError("the scenario has no COM port");
    // A terminal in the scenario only draws a warning: its ports are still served.
    if (scenario->terminal) {
        std::fputs(
            "simserve: the card terminal is a library, not a port: terminal= is not served\n",
            stderr);
    }

    // The stop signals are taken as data, so the loop ends between two turns and cleans up.
    sigset_t stops;
    // The signals must be blocked before signalfd is made, or they would still end the process
    // instead of making stopFd readable. Because they are blocked before any port is opened, a
    // signal arriving during setup stays pending and is seen at the loop's first poll.
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    // With SIGPIPE ignored, a write to a reader that has gone, such as standard output into a
    // closed pipe, fails with an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    const int stopFd = signalfd(-1, &stops, SFD_CLOEXEC);
    if (stopFd < 0) return Failure(std::string("signalfd: ") + std::strerror(errno));

    std::vector<simserve::ServedPort> ports;
    // Ports are opened in the scenario's order. A failure returns at once, and `ports` is then
    // destroyed, which closes the pairs already opened and removes their links.
    for (const auto& [number, device] : scenario->ports) {
        simserve::ServedPort port;
        port.name = "com" + std::to_string(number);
        port.pty = simserve::PtyPort::Open(error);
        if (!port.pty) return Failure(port.name + ": " + error);
        if (!linkDir.empty()) {
            port.link = simserve::PublishedLink::Make(linkDir + "/" + port.name,
                                                      port.pty->SlavePath(), error);
            if (!port.link) return Failure(port.name + ": " + error);
        }
        port.device = MakeServed(device);
        ports.push_back(std::move(port));
    }
    // Paths are printed only once every port is open, then flushed. Standard output to a pipe is
    // fully buffered, so without the flush a caller waiting for the list could see nothing until
    // exit.
    for (const simserve::ServedPort& port : ports) {
        std::printf("%s %s\n", port.name.c_str(), port.pty->SlavePath().c_str());
    }
    std::fflush(stdout);

    // Blocks until a stop signal, the end of standard input (with --stop-at-eof) or a port
    // failure.
    const bool served = simserve::Serve(ports, stopFd, stopAtEof, error);
    for (const simserve::ServedPort& port : ports) {
        // Lost bytes are reported whether serving stopped cleanly or failed.
        if (port.dropped != 0) {
            std::fprintf(stderr, "simserve: %s: %zu bytes were lost: the host's queue was full\n",
                         port.name.c_str(), port.dropped);
        }
    }
    close(stopFd);
    // Returning destroys `ports`, which closes every pair and removes every link still pointing at
    // its slave.
    return served ? 0 : Failure(error);
}
