// oxlet3: drives the Oxlet3 reader driver through the hosted kernel, as a smart-card resource
// manager would, on the built-in simulated hardware.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "atr_command.h"
#include "card_commands.h"
#include "client/port_choice.h"
#include "client/reader_session.h"
#include "info_command.h"
#include "watch_command.h"

namespace {

const char kVersion[] = "oxlet3 0.1.0";

// The usage text is split in two so that main can insert the list of simulated card types between
// the head and the tail.
const char kUsageHead[] =
    "usage: oxlet3 [--driver PATH] COMMAND [OPTIONS]\n"
    "\n"
    "Loads the orvioxl3 driver into the hosted kernel, adds a reader on a serial port (the\n"
    "built-in simulated reader by default), starts it and talks to it through the reader\n"
    "interface, as a smart-card resource manager does.\n"
    "\n"
    "commands:\n"
    "  info [--json]               vendor, IFD type, unit, capabilities, vendor request answer\n"
    "  atr HEX [--json]            parse an answer-to-reset (exit 1 when it is not valid)\n"
    "  reset [--warm] [--json]     reset the card and show its ATR, parsed\n"
    "  power-down [--json]         power the card down\n"
    "  apdu HEX... [--protocol t0|t1|any] [--json]\n"
    "                              cold reset, protocol selection, then each command APDU\n"
    "  watch [--script S] [--json] card insertions and removals, and the reader's loss\n"
    "\n"
    "options:\n"
    "  --port SPEC     sim (the simulated reader with a T=1 card, the default), sim:CARD for\n"
    "                  another card, or the device path of a real serial port (/dev/ttyS0)\n"
    "  --script S      on a simulated port, reader events at times in seconds, such as\n"
    "                  \"insert@0.5,remove@1.2,unplug@2\" (also insert:CARD, plug); the reader\n"
    "                  then starts empty unless --port names a card\n"
    "  --driver PATH   driver module to load (default: $OXLET3_DRIVER, else\n"
    "                  lib/orvioxl3.so beside the program's directory)\n"
    "  --help          this text\n"
    "  --version       the program's version\n"
    "\n";

const char kUsageTail[] =
    "\n"
    "exit status: 0 on success, 1 when the driver, reader or card fails, 2 for a usage error.\n";

// Usage errors go to stderr and give exit 2, the status the usage text promises.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "oxlet3: %s (see oxlet3 --help)\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips argv[0]. Options and plain words may come in any order.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Computed before parsing so that --driver overrides it wherever it appears.
    std::string driverPath = DefaultDriverPath();
    std::string command;
    std::vector<std::string> operands;
    bool json = false;
    bool warm = false;
    std::string portText;
    std::string protocol = "any";
    std::string script;
    // Takes the next argument as the option's value and moves i past it; returns false when the
    // option is the last argument. A following word that starts with a dash is still taken as the
    // value.
    auto value = [&](size_t& i, const char* option, std::string* into) {
        if (i + 1 >= args.size()) return false;
        *into = args[++i];
        (void)option;
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help and version end the run at once, even before a command is seen; an error in an
        // earlier argument would already have returned.
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "%scards of sim:CARD: %s (none: no card; mute: a card that never answers)\n%s",
                kUsageHead, CardTypeList().c_str(), kUsageTail);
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
        } else if (arg == "--warm") {
            warm = true;
        } else if (arg == "--port") {
            if (!value(i, "--port", &portText)) return UsageError("--port needs a value");
        } else if (arg == "--protocol") {
            if (!value(i, "--protocol", &protocol)) return UsageError("--protocol needs a value");
            // Checked here so that RunApdu only ever sees t0, t1 or any.
            if (protocol != "t0" && protocol != "t1" && protocol != "any") {
                return UsageError("--protocol takes t0, t1 or any");
            }
        } else if (arg == "--script") {
            if (!value(i, "--script", &script)) return UsageError("--script needs a value");
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else if (command.empty()) {
            command = arg;
        } else {
            operands.push_back(arg);
        }
    }
    if (command.empty()) return UsageError("no command given");
    std::string portError;
    // A scripted watch starts with an empty reader, so that the script's insertions show.
    std::string defaultPort = command == "watch" && !script.empty() ? "sim:none" : "sim";
    // A port given with --port always wins. Its text is parsed even for atr, which never opens a
    // session, so a bad spec is a usage error for every command.
    auto port = ParsePortChoice(portText.empty() ? defaultPort : portText, &portError);
    if (!port) return UsageError(portError);
    // Only atr and apdu accept operands; for any other command the first stray word is reported.
    bool takesOperands = command == "atr" || command == "apdu";
    if (!takesOperands && !operands.empty())
        return UsageError("unexpected argument " + operands[0]);
    if (command == "info") return RunInfo(driverPath, *port, json);
    if (command == "reset") return RunReset(driverPath, *port, warm, json);
    if (command == "power-down") return RunPowerDown(driverPath, *port, json);
    if (command == "watch") return RunWatch(driverPath, *port, script, json);
    if (command == "apdu") {
        if (operands.empty()) return UsageError("apdu needs at least one HEX command");
        return RunApdu(driverPath, *port, protocol, operands, json);
    }
    if (command == "atr") {
        if (operands.size() != 1) return UsageError("atr needs one HEX argument");
        return RunAtr(operands[0], json);
    }
    // An unknown command is detected only after the port and operands have been checked, so those
    // errors are reported first.
    return UsageError("unknown command " + command);
}
