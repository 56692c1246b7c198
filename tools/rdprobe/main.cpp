// rdprobe: the reader detection and configuration utility's command-line front end. It runs
// the library's exports (librdprobe.so) on the Linux host, or on simulated readers.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpl/applet_host.h"
#include "cpl/library_exports.h"
#include "platform/host/posix/posix_host.h"
#include "platform/host/posix/posix_registry.h"
#include "platform/host/posix/state_files.h"
#include "platform/host/registry/registry_text.h"
#include "tools/rdprobe/applet_run.h"
#include "tools/rdprobe/detection_output.h"
#include "tools/rdprobe/sim_scenario.h"
#include "tools/rdprobe/simulated_terminal.h"

namespace {

// Printed as it stands by --version.
const char kVersion[] = "rdprobe 0.1.0";

// The head ends at "scenarios:" because PrintUsage lists the named scenarios after it, then prints
// kUsageTail.
const char kUsageHead[] =
    "usage: rdprobe [--windir DIR] [--sim SCENARIO] [--platform nt4|nt5|9x]\n"
    "               [--yes | --answer LIST]\n"
    "       rdprobe [--windir DIR] [--sim SCENARIO] COMMAND [OPTIONS]\n"
    "\n"
    "Detects smart-card readers on the COM ports and a card terminal, and writes the reader\n"
    "configuration, as the Rdprobe applet does.\n"
    "\n"
    "Without a command rdprobe runs the applet as opening it would: the welcome question, the\n"
    "detection with a line per port, the result dialog, writing the configuration, then the\n"
    "restart question (9x) or the manual configuration offer (nt4). Questions are answered\n"
    "with a line (ok/cancel, y/n); in a dialog type one action per line: a list as NAME=ENTRY\n"
    "(port=com3, speed=115200, reader2=Oxlet3), a button by its name (ok, cancel, help), or\n"
    "esc for the Escape key.\n"
    "  --platform P     the platform the run behaves as: nt5 (default: Windows NT 5, the\n"
    "                   family whose services and registry the Linux host keeps), nt4 (adds\n"
    "                   the manual configuration) or 9x (Windows 95 registration and restart)\n"
    "  --yes            answer as a hurried person: OK to the welcome and the result dialog,\n"
    "                   No to the restart and manual configuration questions\n"
    "  --answer LIST    take every answer and dialog action in order from LIST, separated by\n"
    "                   commas (for example ok,port=com3,speed=19200,ok,n); fails when the\n"
    "                   list runs out or has answers left over\n"
    "\n"
    "commands:\n"
    "  detect [--json]          run a detection and print what was found\n"
    "  write-config FILE        run a detection and write the item configuration file FILE\n"
    "                           (for example icchscr.ini) in the Windows directory, keeping the\n"
    "                           previous one as icchscr.old\n"
    "  registry export [FILE]   write the registry kept for DIR as a REGEDIT4 file (default:\n"
    "                           standard output)\n"
    "\n"
    "options:\n"
    "  --windir DIR     the Windows directory, where rdprobe.ini is read and configuration\n"
    "                   files are written (default: $RDPROBE_WINDIR, else\n"
    "                   $XDG_CONFIG_HOME/rdprobe, else ~/.config/rdprobe); the registry and\n"
    "                   service states are kept in DIR.state\n"
    "  --sim SCENARIO   probe simulated readers instead of the real ports (COMn is\n"
    "                   /dev/ttyS<n-1> or $RDPROBE_COMn otherwise): a scenario name or a list\n"
    "                   such as com1=framed:22@19200,com2=poweron,\n"
    "                   com3=framed:23@9600+node1:22,com4=silent,terminal=\"<text>\"\n"
    "                   (per port: framed:CODE@SPEED[+nodeN:CODE...], poweron, silent or none;\n"
    "                   ports not listed do not exist; without terminal= no card terminal);\n"
    "                   detect --sim without --windir or $RDPROBE_WINDIR reads the example\n"
    "                   Windows directory, which describes the reader kinds of demo\n"
    "  --help           this text\n"
    "  --version        the program's version\n"
    "\n"
    "scenarios:\n";

const char kUsageTail[] =
    "\n"
    "exit status: 0 on success, 1 when the work fails, 2 for a usage error.\n";

// Status 2 marks a usage error and status 1 (Failure) a failed run, as the usage tail states.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "rdprobe: %s (see rdprobe --help)\n", message.c_str());
    return 2;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "rdprobe: %s\n", message.c_str());
    return 1;
}

void PrintUsage() {
    std::fputs(kUsageHead, stdout);
    for (const sim::scenario::NamedScenario& scenario : sim::scenario::NamedScenarios()) {
        // %-6s pads each scenario name to six columns so the descriptions line up.
        std::printf("  %-6s %s\n", scenario.name, scenario.description);
    }
    std::fputs(kUsageTail, stdout);
}

// Filled by main from the command line. operands holds every plain argument after the first one,
// which main takes as the command.
struct Options {
    std::optional<std::string> windir;
    std::optional<std::string> sim;
    std::optional<std::string> platform;
    bool yes = false;
    std::optional<std::string> answer;
    bool json = false;
    std::vector<std::string> operands;
};

// Runs a detection through the library on the Linux host, with the scenario's ports and
// terminal when one is given, and hands the result to `use`.
template <typename Use>
int WithDetection(const Options& options, Use use) {
    // A bad scenario is a usage error (status 2), while a terminal library that fails to load is a
    // failure (status 1).
    std::optional<sim::scenario::SimScenario> scenario;
    if (options.sim) {
        std::string error;
        scenario = rdprobe_tool::ParseVirtualScenario(*options.sim, error);
        if (!scenario) return UsageError(error);
    }
    platform::posix::PosixHost posix(options.windir ? options.windir->c_str() : nullptr);
    std::unique_ptr<rdprobe_tool::SimulatedPorts> simulated;
    // Declared after `posix`, whose libraries it refers to, so it is destroyed first.
    rdprobe_tool::SimulatedTerminal terminal(posix.libraries);
    if (scenario) {
        simulated = std::make_unique<rdprobe_tool::SimulatedPorts>(*scenario);
        if (!terminal.Configure(rdprobe_tool::TerminalConfigText(scenario->terminal))) {
            return Failure("the simulated card-terminal library ctscrw95 cannot be loaded");
        }
    }
    // Unlike the applet run, this uses the host's own prompts, progress windows, dialogs and
    // system version; there is no --platform here.
    rdprobe::host::Host chosen{
        posix.windowsDirectory,
        posix.profiles,
        simulated ? static_cast<rdprobe::host::ComPorts&>(simulated->ports) : posix.comPorts,
        simulated ? static_cast<rdprobe::host::Clock&>(simulated->clock) : posix.clock,
        posix.libraries,
        posix.prompts,
        posix.progressWindows,
        posix.debugOutput,
        posix.systemRestart,
        posix.registry,
        posix.services,
        posix.processes,
        posix.devices,
        posix.systemVersion,
        posix.files,
        posix.dialogs};
    rdprobe::SetHost(chosen);
    rdprobe::DetectionResult result{nullptr, 0};
    DeviceDetection(&result, nullptr, nullptr, nullptr);
    // DeviceDetection leaves records null when the run did not happen. CleanUp is then skipped,
    // since there is nothing to free.
    if (result.records == nullptr) {
        return Failure("the detection did not run: the restart it needs first was declined");
    }
    const int status = use(posix, result);
    // CleanUp runs only after `use` has finished reading the result.
    CleanUp(&result);
    return status;
}

// Options is taken by value so that the windir default set below stays local to this command.
int RunDetect(Options options) {
    if (!options.operands.empty()) return UsageError("unexpected argument " + options.operands[0]);
    // Simulated readers are only recognised through a file that describes their kinds, so a
    // simulated detection without a chosen Windows directory reads the example one.
    const char* chosen = std::getenv(platform::posix::kWindowsDirectoryVariable);
    if (options.sim && !options.windir && (chosen == nullptr || chosen[0] == '\0')) {
        // Unlike RunApplet, the example directory is used in place rather than copied.
        options.windir = RDPROBE_EXAMPLE_WINDIR;
    }
    return WithDetection(
        options, [&](platform::posix::PosixHost&, const rdprobe::DetectionResult& result) {
            const std::string text = options.json ? rdprobe_tool::DetectionJson(result)
                                                  : rdprobe_tool::DetectionText(result);
            std::fputs(text.c_str(), stdout);
            return 0;
        });
}

int RunWriteConfig(const Options& options) {
    if (options.json) return UsageError("write-config has no --json");
    if (options.operands.size() != 1) return UsageError("write-config needs one FILE");
    const std::string& file = options.operands[0];
    // A FILE such as "icchscr.ini" is accepted. "sub/icchscr.ini", "..\\x.ini" and an empty name
    // are rejected before any detection runs.
    if (file.empty() || file.find_first_of("/\\") != std::string::npos) {
        return UsageError("FILE must be a bare file name in the Windows directory");
    }
    return WithDetection(
        options, [&](platform::posix::PosixHost& posix, rdprobe::DetectionResult& result) {
            // WriteConfig returns nothing. The command therefore counts as successful when the
            // file exists at its Windows-style path afterwards; the message shows the same path
            // with a slash.
            WriteConfig(&result, file.c_str());
            if (!posix.files.Exists(posix.windowsDirectory.Path() + "\\" + file)) {
                return Failure("cannot write " + posix.windowsDirectory.Path() + "/" + file);
            }
            return 0;
        });
}

int RunRegistryExport(const Options& options) {
    // No host or detection is built. The registry file in the state folder is read directly, so
    // --sim has no meaning here.
    if (options.json || options.sim) return UsageError("registry export takes only --windir");
    if (options.operands.empty() || options.operands[0] != "export") {
        return UsageError("registry needs the subcommand export");
    }
    // operands[0] is "export" and an optional operands[1] is the target file. For example,
    // "registry export out.reg" gives two operands, and a third one is rejected.
    if (options.operands.size() > 2)
        return UsageError("unexpected argument " + options.operands[2]);
    const std::string windir = platform::posix::ResolveWindowsDirectory(
        options.windir ? options.windir->c_str() : nullptr);
    const platform::posix::PosixRegistry registry(platform::posix::StateDirectory(windir));
    if (!registry.Loaded()) return Failure("cannot read the registry file " + registry.FilePath());
    const std::string text = platform::registry::ExportRegedit4(registry.Root());
    if (options.operands.size() == 1) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    // The text is written byte for byte, replacing any existing file. The stream is checked after
    // the flush, so a failed open and a failed write both end with status 1.
    std::ofstream out(options.operands[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return Failure("cannot write " + options.operands[1]);
    return 0;
}

int RunTheApplet(const Options& options) {
    if (options.json) return UsageError("the run has no --json");
    // The exclusivity check comes before parsing the platform, so that is the error reported when
    // both are given.
    if (options.yes && options.answer) return UsageError("--yes and --answer exclude each other");
    rdprobe_tool::AppletRunOptions run;
    run.windir = options.windir;
    run.sim = options.sim;
    if (options.platform) {
        const auto platform = rdprobe_tool::ParsePlatform(*options.platform);
        if (!platform) return UsageError("unknown platform " + *options.platform);
        run.platform = *platform;
    }
    if (options.yes) run.answers = rdprobe_tool::AnswerSource::Hurried;
    if (options.answer) {
        run.answers = rdprobe_tool::AnswerSource::List;
        run.answerList = rdprobe_tool::SplitAnswerList(*options.answer);
    }
    return rdprobe_tool::RunApplet(run);
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0], the program name, is skipped.
    std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    std::string command;
    // Options may come before or after the command. For example, "rdprobe --sim demo detect
    // --json" sets sim to "demo", the command to detect and json to true. --help and --version end
    // the program as soon as they are reached, but only if no earlier argument has already caused
    // a usage error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage();
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s\n", kVersion);
            return 0;
        }
        if (arg == "--windir" || arg == "--sim" || arg == "--platform" || arg == "--answer") {
            // The next argument is taken as the value even if it starts with '-', so "--windir -x"
            // sets windir to "-x". A repeated option keeps its last value.
            if (i + 1 >= args.size()) return UsageError(arg + " needs a value");
            (arg == "--windir"     ? options.windir
             : arg == "--sim"      ? options.sim
             : arg == "--platform" ? options.platform
                                   : options.answer) = args[++i];
        } else if (arg == "--yes") {
            options.yes = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else if (command.empty()) {
            command = arg;
        } else {
            options.operands.push_back(arg);
        }
    }
    // No command means the applet run. The options that only the run uses are then rejected for
    // every command.
    if (command.empty()) return RunTheApplet(options);
    if (options.platform || options.yes || options.answer) {
        return UsageError("--platform, --yes and --answer belong to the run without a command");
    }
    if (command == "detect") return RunDetect(options);
    if (command == "write-config") return RunWriteConfig(options);
    if (command == "registry") return RunRegistryExport(options);
    return UsageError("unknown command " + command);
}
