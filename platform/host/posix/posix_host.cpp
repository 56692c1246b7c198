/*
 * Supplies the Linux host's two small adapters and builds the host. Debug output goes straight to
 * standard error and is dropped unless RDPROBE_DEBUG is set; a restart request is only shown to
 * the user and refused.
 */
#include "platform/host/posix/posix_host.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/host/posix/state_files.h"

namespace platform::posix {

StderrDebugOutput::StderrDebugOutput() {
    const char* setting = std::getenv("RDPROBE_DEBUG");
    // Unset, empty and "0" disable output; "1" or any other text enables it.
    enabled_ = setting != nullptr && setting[0] != '\0' && std::strcmp(setting, "0") != 0;
}

void StderrDebugOutput::Write(std::string_view text) {
    // Plain write(2): this runs at library load, before the streams may be ready.
    if (!enabled_) return;
    while (!text.empty()) {
        const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
        // A short write loops for the rest; an error drops the remaining text.
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool RestartNotice::RequestReboot() {
    std::cerr << "rdprobe: the configuration needs a restart of the system; restart it when "
                 "convenient.\n";
    return false;
}

PosixHost::PosixHost(const char* windowsDirectoryOption)
    : windowsDirectory(ResolveWindowsDirectory(windowsDirectoryOption)),
      prompts(std::cin, std::cerr),
      progressWindows(std::cerr, isatty(STDERR_FILENO) == 1),
      registry(StateDirectory(windowsDirectory.Path())),
      services(registry, clock, StateDirectory(windowsDirectory.Path())),
      dialogs(std::cin, std::cerr, AnswerMode::Interactive) {}

}  // namespace platform::posix
