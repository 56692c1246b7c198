// The Linux host: every posix adapter, owned together. Questions, notices and dialogs go to
// the terminal (standard input and standard error); debug lines go to standard error only when the
// environment variable RDPROBE_DEBUG is set to something other than "" or "0"; a restart is not
// performed: the request is written to standard error for the user, and reported as not
// accepted. The registry and the service states are kept in the state folder next to the
// Windows directory (state_files.h).
#pragma once

#include <string>

#include "cpl/host/host.h"
#include "platform/host/posix/posix_clock.h"
#include "platform/host/posix/posix_com_ports.h"
#include "platform/host/posix/posix_libraries.h"
#include "platform/host/posix/posix_profiles.h"
#include "platform/host/posix/posix_registry.h"
#include "platform/host/posix/posix_services.h"
#include "platform/host/posix/posix_system.h"
#include "platform/host/posix/posix_windows_directory.h"
#include "platform/host/posix/terminal_dialogs.h"
#include "platform/host/posix/terminal_progress_windows.h"
#include "platform/host/posix/terminal_prompts.h"

namespace platform::posix {

class StderrDebugOutput : public rdprobe::host::DebugOutput {
  public:
    StderrDebugOutput();
    void Write(std::string_view text) override;

  private:
    bool enabled_;
};

class RestartNotice : public rdprobe::host::SystemRestart {
  public:
    bool RequestReboot() override;
};

class PosixHost {
  public:
    // `windowsDirectory` as chosen on the command line, or null (see ResolveWindowsDirectory).
    explicit PosixHost(const char* windowsDirectory = nullptr);
    PosixHost(const PosixHost&) = delete;
    PosixHost& operator=(const PosixHost&) = delete;

    rdprobe::host::Host host() {
        return rdprobe::host::Host{windowsDirectory, profiles, comPorts,        clock,
                                   libraries,        prompts,  progressWindows, debugOutput,
                                   systemRestart,    registry, services,        processes,
                                   devices,          systemVersion, files,
                                   dialogs};
    }

    PosixWindowsDirectory windowsDirectory;
    PosixProfiles profiles;
    PosixComPorts comPorts;
    PosixClock clock;
    PosixLibraries libraries;
    TerminalPrompts prompts;
    TerminalProgressWindows progressWindows;
    StderrDebugOutput debugOutput;
    RestartNotice systemRestart;
    PosixRegistry registry;
    PosixServices services;
    ProcProcesses processes;
    NoDevices devices;
    PosixSystemVersion systemVersion;
    PosixFiles files;
    TerminalDialogs dialogs;
};

}  // namespace platform::posix
