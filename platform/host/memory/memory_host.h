// A complete host in memory, for tests: every adapter of this directory, the registry tree and
// the service control model, plus the small ones (Windows directory, debug output, restart,
// system version) as plain recorded values. The platform is Windows NT 4 unless a test says
// otherwise. Owns them all; host()
// hands out a Host that refers to them, valid while this object lives.
#pragma once

#include <string>

#include "cpl/host/host.h"
#include "platform/host/memory/manual_clock.h"
#include "platform/host/memory/memory_devices.h"
#include "platform/host/memory/memory_files.h"
#include "platform/host/memory/memory_libraries.h"
#include "platform/host/memory/memory_processes.h"
#include "platform/host/memory/memory_profiles.h"
#include "platform/host/memory/memory_progress_windows.h"
#include "platform/host/memory/scripted_dialogs.h"
#include "platform/host/memory/scripted_prompts.h"
#include "platform/host/memory/virtual_com_ports.h"
#include "platform/host/registry/registry_tree.h"
#include "platform/host/services/service_control_model.h"

namespace platform::memory {

class MemoryWindowsDirectory : public rdprobe::host::WindowsDirectory {
  public:
    std::string Path() override { return path; }
    std::string path = "C:\\WINDOWS";
};

class MemoryDebugOutput : public rdprobe::host::DebugOutput {
  public:
    void Write(std::string_view text) override { written += text; }
    std::string written;
};

class MemorySystemRestart : public rdprobe::host::SystemRestart {
  public:
    bool RequestReboot() override {
        ++requests;
        return accept;
    }
    bool accept = true;
    int requests = 0;
};

class MemorySystemVersion : public rdprobe::host::SystemVersion {
  public:
    rdprobe::host::PlatformVersion Version() override { return version; }
    rdprobe::host::PlatformVersion version{rdprobe::host::kPlatformWindowsNT, 4};
};

class MemoryHost {
  public:
    explicit MemoryHost(std::uint32_t startTick = 0)
        : clock(startTick), comPorts(clock), services(registry, clock), files(profiles) {}
    MemoryHost(const MemoryHost&) = delete;
    MemoryHost& operator=(const MemoryHost&) = delete;

    rdprobe::host::Host host() {
        return rdprobe::host::Host{windowsDirectory, profiles, comPorts,        clock,
                                   libraries,        prompts,  progressWindows, debugOutput,
                                   systemRestart,    registry, services,        processes,
                                   devices,          systemVersion, files,
                                   dialogs};
    }

    MemoryWindowsDirectory windowsDirectory;
    MemoryProfiles profiles;
    ManualClock clock;
    VirtualComPorts comPorts;
    MemoryLibraries libraries;
    ScriptedPrompts prompts;
    MemoryProgressWindows progressWindows;
    MemoryDebugOutput debugOutput;
    MemorySystemRestart systemRestart;
    registry::TreeRegistry registry;
    services::ServiceControlModel services;
    MemoryProcesses processes;
    MemoryDevices devices;
    MemorySystemVersion systemVersion;
    MemoryFiles files;
    ScriptedDialogs dialogs;
};

}  // namespace platform::memory
