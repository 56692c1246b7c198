// oxlet3: drives the Oxlet3 reader driver through the hosted kernel, as a smart-card resource
// manager would, on the built-in simulated hardware.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "atr_command.h"
#include "info_command.h"
#include "reader_session.h"

namespace {

const char kVersion[] = "oxlet3 0.1.0";

const char kUsage[] =
    "usage: oxlet3 [--driver PATH] COMMAND [OPTIONS]\n"
    "\n"
    "Loads the orvioxl3 driver into the hosted kernel, adds a reader on a simulated serial\n"
    "port, starts it and talks to it through the reader interface.\n"
    "\n"
    "commands:\n"
    "  info [--json]      vendor, IFD type, unit, capabilities and the vendor request's answer\n"
    "  atr HEX [--json]   parse an answer-to-reset with the driver library's parser (exit 1\n"
    "                     when it is not valid)\n"
    "\n"
    "options:\n"
    "  --driver PATH   driver module to load (default: $OXLET3_DRIVER, else\n"
    "                  lib/orvioxl3.so beside the program's directory)\n"
    "  --help          this text\n"
    "  --version       the program's version\n"
    "\n"
    "exit status: 0 on success, 1 when the driver or reader fails, 2 for a usage error.\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "oxlet3: %s (see oxlet3 --help)\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string driverPath = DefaultDriverPath();
    std::string command;
    std::vector<std::string> operands;
    bool json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s\n", kVersion);
            return 0;
        }
        if (arg == "--driver") {
            if (i + 1 >= args.size()) return UsageError("--driver needs a path");
            driverPath = args[++i];
        } else if (arg == "--json") {
            json = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else if (command.empty()) {
            command = arg;
        } else {
            operands.push_back(arg);
        }
    }
    if (command.empty()) return UsageError("no command given");
    if (command == "info") {
        if (!operands.empty()) return UsageError("unexpected argument " + operands[0]);
        return RunInfo(driverPath, json);
    }
    if (command == "atr") {
        if (operands.size() != 1) return UsageError("atr needs one HEX argument");
        return RunAtr(operands[0], json);
    }
    return UsageError("unknown command " + command);
}
