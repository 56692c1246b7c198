// Everything the utility needs of its host, as one set of references. The adapters that
// implement these interfaces live in platform/host/ (memory for tests, posix for Linux); one
// Host may mix them. The Host does not own the adapters; they must outlive every use.
#pragma once

#include "cpl/host/clock.h"
#include "cpl/host/com_ports.h"
#include "cpl/host/debug_output.h"
#include "cpl/host/device_io.h"
#include "cpl/host/dialogs.h"
#include "cpl/host/files.h"
#include "cpl/host/libraries.h"
#include "cpl/host/process_snapshots.h"
#include "cpl/host/profiles.h"
#include "cpl/host/progress_windows.h"
#include "cpl/host/prompts.h"
#include "cpl/host/registry.h"
#include "cpl/host/services.h"
#include "cpl/host/system_restart.h"
#include "cpl/host/system_version.h"
#include "cpl/host/windows_directory.h"

namespace rdprobe::host {

struct Host {
    WindowsDirectory& windowsDirectory;
    Profiles& profiles;
    ComPorts& comPorts;
    Clock& clock;
    Libraries& libraries;
    Prompts& prompts;
    ProgressWindows& progressWindows;
    DebugOutput& debugOutput;
    SystemRestart& systemRestart;
    Registry& registry;
    ServiceManager& services;
    ProcessSnapshots& processes;
    DeviceIo& devices;
    SystemVersion& systemVersion;
    Files& files;
    Dialogs& dialogs;
};

}  // namespace rdprobe::host
