// The Win32 host: every adapter over the real API, owned together. `moduleName` is the file
// name the module holding the dialog resources is loaded under (for the applet, "rdprobe.CPL");
// the adapters look it up each time they need it, so the host may be made before the module
// has finished loading. Constructing the host calls no system function, so it may be made
// inside a library's entry.
#pragma once

#include <string>

#include "cpl/host/host.h"
#include "platform/host/win32/win32_clock.h"
#include "platform/host/win32/win32_com_ports.h"
#include "platform/host/win32/win32_debug_output.h"
#include "platform/host/win32/win32_device_io.h"
#include "platform/host/win32/win32_dialogs.h"
#include "platform/host/win32/win32_files.h"
#include "platform/host/win32/win32_libraries.h"
#include "platform/host/win32/win32_process_snapshots.h"
#include "platform/host/win32/win32_profiles.h"
#include "platform/host/win32/win32_progress_windows.h"
#include "platform/host/win32/win32_prompts.h"
#include "platform/host/win32/win32_registry.h"
#include "platform/host/win32/win32_services.h"
#include "platform/host/win32/win32_system_restart.h"
#include "platform/host/win32/win32_system_version.h"
#include "platform/host/win32/win32_windows_directory.h"

namespace platform::win32 {

class Win32Host {
  public:
    Win32Host(const std::string& moduleName, ProgressTemplate progress)
        : dialogs(moduleName), prompts(dialogs), progressWindows(moduleName, progress, dialogs) {}
    Win32Host(const Win32Host&) = delete;
    Win32Host& operator=(const Win32Host&) = delete;

    rdprobe::host::Host host() {
        return rdprobe::host::Host{windowsDirectory, profiles,      comPorts,        clock,
                                   libraries,        prompts,       progressWindows, debugOutput,
                                   systemRestart,    registry,      services,        processes,
                                   devices,          systemVersion, files,           dialogs};
    }

    Win32Dialogs dialogs;
    Win32Prompts prompts;
    Win32ProgressWindows progressWindows;
    Win32WindowsDirectory windowsDirectory;
    Win32Profiles profiles;
    Win32ComPorts comPorts;
    Win32Clock clock;
    Win32Libraries libraries;
    Win32DebugOutput debugOutput;
    Win32SystemRestart systemRestart;
    Win32Registry registry;
    Win32Services services;
    Win32ProcessSnapshots processes;
    Win32DeviceIo devices;
    Win32SystemVersion systemVersion;
    Win32Files files;
};

}  // namespace platform::win32
