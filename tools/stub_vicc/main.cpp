// stub_vicc: a vpcd card that does nothing (vpcd/stub_card.h), as a baseline for measuring
// what lies around it. It connects to a vpcd server as vsmartcard's vicc does and ends when the
// server closes the connection.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vpcd/frame_connection.h"
#include "vpcd/stub_card.h"

namespace {

namespace vpcd = oxl::sim::vpcd;

// Printed for --help and -h. The defaults it states must match the initial values in main.
constexpr const char* kUsage =
    "usage: stub_vicc [-H HOST] [-P PORT] [--wait SECONDS]\n"
    "\n"
    "Connects to a vpcd server (the vpcd reader driver of pcscd, or a card type vicc:PORT of\n"
    "the simulated reader) as vsmartcard's vicc does and plays a card that answers every\n"
    "command APDU at once with 90 00, and the ATR request with 3B 95 13 81 01 80 73 FF 01 00 0B.\n"
    "Exits 0 when the server closes the connection.\n"
    "\n"
    "options:\n"
    "  -H, --hostname HOST  the server's host (default: localhost)\n"
    "  -P, --port PORT      its port (default: 35963, the vpcd driver's)\n"
    "  --wait SECONDS       how long to keep trying while the server does not listen yet\n"
    "                       (default: 10)\n"
    "  --help               this text\n"
    "  --version            the program's version\n";

// Every failure, bad arguments included, exits with status 1.
int Fail(const std::string& message) {
    std::fprintf(stderr, "stub_vicc: %s\n", message.c_str());
    return 1;
}

// Accepts digits only, at most nine of them, so stoul can neither overflow nor throw. An empty
// text, a sign or a space is refused. "65536" parses but exceeds a limit of 65535, so it fails.
bool ParseNumber(const std::string& text, unsigned long limit, unsigned long* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    if (text.size() > 9) return false;
    *value = std::stoul(text);
    return *value <= limit;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "localhost";
    unsigned long port = 35963;
    unsigned long wait = 10;
    // Every option other than --help, -h and --version takes the next argument as its value, and a
    // later one overrides an earlier one.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("stub_vicc 0.1.0");
            return 0;
        }
        const bool takes_value =
            arg == "-H" || arg == "--hostname" || arg == "-P" || arg == "--port" || arg == "--wait";
        if (!takes_value) return Fail("unknown argument " + arg + " (see --help)");
        if (i + 1 >= argc) return Fail(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "-H" || arg == "--hostname") {
            host = value;
        } else if (arg == "--wait") {
            if (!ParseNumber(value, 3600, &wait)) return Fail("--wait takes 0 to 3600 seconds");
        } else if (!ParseNumber(value, 65535, &port) || port == 0) {
            return Fail("--port takes 1 to 65535, not " + value);
        }
    }
    std::string error;
    // The port was checked to be at most 65535, so the 16-bit cast keeps its value. The wait is
    // given in milliseconds: 10 seconds become 10000, and 3600 at most become 3600000.
    auto connection = vpcd::FrameConnection::Connect(host, static_cast<std::uint16_t>(port),
                                                     vpcd::Milliseconds{wait * 1000}, &error);
    if (!connection) return Fail(error);
    // A true result exits with 0; otherwise the error it set is printed and the exit status is 1.
    return vpcd::ServeStubCard(*connection, &error) ? 0 : Fail(error);
}
