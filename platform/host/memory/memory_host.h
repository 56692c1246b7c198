// A complete host in memory, for tests: every adapter of this directory, plus the small ones
// (Windows directory, debug output, restart) as plain recorded values. Owns them all; host()
// hands out a Host that refers to them, valid while this object lives.
#pragma once

#include <string>

#include "cpl/host/host.h"
#include "platform/host/memory/manual_clock.h"
#include "platform/host/memory/memory_libraries.h"
#include "platform/host/memory/memory_profiles.h"
#include "platform/host/memory/memory_progress_windows.h"
#include "platform/host/memory/scripted_prompts.h"
#include "platform/host/memory/virtual_com_ports.h"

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

class MemoryHost {
  public:
    explicit MemoryHost(std::uint32_t startTick = 0) : clock(startTick), comPorts(clock) {}
    MemoryHost(const MemoryHost&) = delete;
    MemoryHost& operator=(const MemoryHost&) = delete;

    rdprobe::host::Host host() {
        return rdprobe::host::Host{windowsDirectory, profiles, comPorts,        clock,
                                   libraries,        prompts,  progressWindows, debugOutput,
                                   systemRestart};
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
};

}  // namespace platform::memory
