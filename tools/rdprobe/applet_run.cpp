/*
 * Runs the library's applet entry point (StartApp) against a host built from the POSIX host, with
 * the terminal standing in for its message boxes and dialogs. RunApplet first parses an optional
 * scenario and settles the Windows directory. When the run is simulated and no directory is
 * chosen, it makes a temporary copy of the example directory. It then builds the host, swapping in
 * simulated ports and clock and the chosen platform version. It seeds the registry keys, installs
 * the host with SetHost and only then calls StartApp. Afterwards it turns the run's outcome into
 * the exit status.
 */
#include "tools/rdprobe/applet_run.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "cpl/applet_host.h"
#include "cpl/config/registry_primitives.h"
#include "cpl/host/error_codes.h"
#include "cpl/library_exports.h"
#include "platform/host/posix/posix_host.h"
#include "tools/rdprobe/sim_scenario.h"
#include "tools/rdprobe/simulated_terminal.h"

namespace rdprobe_tool {
namespace {

namespace posix = platform::posix;
namespace host = rdprobe::host;

// Reports the version given by --platform instead of the host's own, so the run takes the nt4, nt5
// or 9x branches that option selects.
class ChosenPlatform : public host::SystemVersion {
  public:
    explicit ChosenPlatform(host::PlatformVersion version) : version_(version) {}
    host::PlatformVersion Version() override { return version_; }

  private:
    host::PlatformVersion version_;
};

// Passes every box on and remembers whether one reported an error (rdprobe.ini missing).
class ErrorWatch : public host::Prompts {
  public:
    explicit ErrorWatch(host::Prompts& inner) : inner_(inner) {}
    host::Answer MessageBox(host::Window owner, std::string_view text, std::string_view caption,
                            host::Buttons buttons, host::Icon icon) override {
        // Only the first error text is kept. Later error boxes still reach the inner prompts, so
        // in a scripted run they go on taking answers from the list.
        if (icon == host::Icon::Error && errorText.empty()) errorText = std::string(text);
        return inner_.MessageBox(owner, text, caption, buttons, icon);
    }
    std::string errorText;

  private:
    host::Prompts& inner_;
};

// A temporary Windows directory with the example rdprobe.ini, removed with its state folder.
class ExampleWindowsDirectory {
  public:
    ExampleWindowsDirectory() {
        // mkdtemp replaces the XXXXXX in place. On failure base_ and path_ stay empty, so Path()
        // reports the failure and the destructor removes nothing.
        char pattern[] = "/tmp/rdprobe-run-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        base_ = pattern;
        std::error_code error;
        std::filesystem::create_directory(base_ / "windows", error);
        std::filesystem::copy_file(std::filesystem::path(RDPROBE_EXAMPLE_WINDIR) / "rdprobe.ini",
                                   base_ / "windows" / "rdprobe.ini", error);
        // path_ is set only when the copy of rdprobe.ini reports no error. A run therefore never
        // starts in a directory without the example file.
        if (!error) path_ = (base_ / "windows").string();
    }
    ~ExampleWindowsDirectory() {
        std::error_code error;
        // Removing base_ also takes any sibling folders the run made inside it, such as the state
        // folder next to windows. The error_code overload keeps the destructor from throwing.
        if (!base_.empty()) std::filesystem::remove_all(base_, error);
    }
    ExampleWindowsDirectory(const ExampleWindowsDirectory&) = delete;
    ExampleWindowsDirectory& operator=(const ExampleWindowsDirectory&) = delete;
    // Empty when it could not be made.
    const std::string& Path() const { return path_; }

  private:
    std::filesystem::path base_;
    std::string path_;
};

// The keys the chosen platform's registry always has, which the writers open without making
// them: a state folder starts empty, the registry of an installed system does not.
void EnsurePlatformKeys(host::Registry& registry, host::PlatformVersion platform) {
    // The EventLog and RunOnce keys are seeded on every platform; the VxD key only for 9x.
    std::vector<std::string> paths = {"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System",
                                      rdprobe::kRunOnceKeyPath};
    if (platform.platformId == host::kPlatformWindows9x) {
        paths.push_back("SYSTEM\\CurrentControlSet\\Services\\VxD");
    }
    for (const std::string& path : paths) {
        host::RegistryKey key = 0;
        host::Disposition disposition{};
        // CreateKey opens the key if it is already there. The handle is closed at once because
        // only the key's existence matters. A failure is not reported here.
        if (registry.CreateKey(host::kLocalMachine, path, host::kKeyAllAccess, key, disposition) ==
            host::kErrorSuccess) {
            registry.CloseKey(key);
        }
    }
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "rdprobe: %s\n", message.c_str());
    return 1;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // The length runs from the first to the last non-blank character, e.g. " ab\t" gives first 1,
    // last 2, so substr(1, 2) is "ab". A text of only blanks or tabs gives an empty string.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<host::PlatformVersion> ParsePlatform(const std::string& name) {
    if (name == "nt4") return host::PlatformVersion{host::kPlatformWindowsNT, 4};
    if (name == "nt5") return host::PlatformVersion{host::kPlatformWindowsNT, 5};
    if (name == "9x") return host::PlatformVersion{host::kPlatformWindows9x, 4};
    return std::nullopt;
}

std::vector<std::string> SplitAnswerList(const std::string& list) {
    std::vector<std::string> answers;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        // When no comma is left, comma is npos and substr takes the rest of the text. For example
        // "ok,,n" gives "ok", "" and "n", "a," gives "a" and "", and an empty list gives one empty
        // entry.
        answers.push_back(Trim(list.substr(start, comma - start)));
        if (comma == std::string::npos) return answers;
        start = comma + 1;
    }
}

int RunApplet(const AppletRunOptions& options) {
    std::optional<sim::scenario::SimScenario> scenario;
    if (options.sim) {
        std::string error;
        // A scenario that does not parse ends with 2, the same status main uses for other usage
        // errors.
        scenario = ParseVirtualScenario(*options.sim, error);
        if (!scenario) {
            std::fprintf(stderr, "rdprobe: %s (see rdprobe --help)\n", error.c_str());
            return 2;
        }
    }
    // A simulated run without a chosen Windows directory works on a copy of the example one,
    // so that the readers of the demo are described and nothing it writes stays behind.
    std::unique_ptr<ExampleWindowsDirectory> example;
    std::optional<std::string> windir = options.windir;
    const char* chosen = std::getenv(posix::kWindowsDirectoryVariable);
    // The directory is settled in this order: --windir, then the environment variable, else the
    // temporary copy, which only a simulated run makes. The unique_ptr keeps the copy alive until
    // RunApplet returns, after StartApp has finished with it.
    if (scenario && !windir && (chosen == nullptr || chosen[0] == '\0')) {
        example = std::make_unique<ExampleWindowsDirectory>();
        if (example->Path().empty()) return Failure("cannot make a temporary Windows directory");
        windir = example->Path();
        std::cout << "Simulated run in a temporary Windows directory (nothing is kept; choose one "
                     "with --windir to keep what it writes)\n";
    }

    // With no --windir or copy, nullptr is passed and PosixHost settles the directory itself.
    posix::PosixHost posixHost(windir ? windir->c_str() : nullptr);
    std::unique_ptr<SimulatedPorts> simulated;
    // The terminal holds a reference to posixHost.libraries and is declared after posixHost. It is
    // therefore destroyed first and releases the library while the libraries object still exists.
    SimulatedTerminal terminal(posixHost.libraries);
    if (scenario) {
        simulated = std::make_unique<SimulatedPorts>(*scenario);
        if (!terminal.Configure(TerminalConfigText(scenario->terminal))) {
            return Failure("the simulated card-terminal library ctscrw95 cannot be loaded");
        }
    }

    std::istringstream listed;
    const posix::AnswerMode mode =
        options.answers == AnswerSource::Hurried ? posix::AnswerMode::Hurried
        : options.answers == AnswerSource::List  ? posix::AnswerMode::Script
                                                 : posix::AnswerMode::Interactive;
    // The answers are joined one per line into an in-memory stream. The prompts and the dialogs
    // both read from `in`, so questions and dialog actions use up one list in the order the run
    // asks for them.
    if (options.answers == AnswerSource::List) {
        std::string lines;
        for (const std::string& answer : options.answerList) lines += answer + "\n";
        listed.str(lines);
    }
    std::istream& in =
        options.answers == AnswerSource::List ? static_cast<std::istream&>(listed) : std::cin;
    posix::TerminalPrompts prompts(in, std::cout, mode);
    ErrorWatch watchedPrompts(prompts);
    posix::TerminalDialogs dialogs(in, std::cout, mode);
    posix::TerminalProgressWindows progress(std::cout, isatty(STDOUT_FILENO) == 1,
                                            posix::TerminalProgressWindows::Style::Kept);
    ChosenPlatform platform(options.platform);

    // Host is built positionally, so the fields must stay in the order Host declares them. Only
    // ports, clock, prompts, progress, platform and dialogs differ from posixHost's own.
    host::Host runHost{
        posixHost.windowsDirectory,
        posixHost.profiles,
        simulated ? static_cast<host::ComPorts&>(simulated->ports) : posixHost.comPorts,
        simulated ? static_cast<host::Clock&>(simulated->clock) : posixHost.clock,
        posixHost.libraries,
        watchedPrompts,
        progress,
        posixHost.debugOutput,
        posixHost.systemRestart,
        posixHost.registry,
        posixHost.services,
        posixHost.processes,
        posixHost.devices,
        platform,
        posixHost.files,
        dialogs};
    // The keys are written before the host is installed and StartApp runs, because the writers
    // open these keys without creating them.
    EnsurePlatformKeys(posixHost.registry, options.platform);
    rdprobe::SetHost(runHost);
    // StartApp returns 1 only when the run reached its end; the check below treats any other value
    // as stopping early.
    const int reachedEnd = StartApp(nullptr);
    std::cout.flush();

    // A scripted run's failure is reported before the leftover check. For the list "ok,n" in a run
    // that asked one question, getline reads "n", and that first unused answer is named.
    if (options.answers == AnswerSource::List) {
        const std::string& failure =
            !prompts.Failure().empty() ? prompts.Failure() : dialogs.Failure();
        if (!failure.empty()) return Failure("--answer: " + failure);
        std::string left;
        if (std::getline(listed, left)) return Failure("--answer: answers left over from " + left);
    }
    // A missing rdprobe.ini is checked before reachedEnd, so it takes precedence over the generic
    // early-end message.
    if (!watchedPrompts.errorText.empty()) {
        return Failure("cannot find rdprobe.ini in " + posixHost.windowsDirectory.Path());
    }
    if (reachedEnd != 1) {
        return Failure(
            "the run ended before the detection (welcome declined, or the restart it "
            "needed first refused)");
    }
    return 0;
}

}  // namespace rdprobe_tool
