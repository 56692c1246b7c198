// The two restart questions and the restart request.
#pragma once

#include "cpl/host/prompts.h"
#include "cpl/host/system_restart.h"

namespace rdprobe {

inline constexpr const char* kRestartCaption = "Shut Down Windows";

// Asked before a detection that needs a restart first. True exactly when answered Yes.
bool ConfirmRestartBeforeDetection(host::Prompts& prompts);

// Asked after a configuration that needs a restart. True exactly when answered Yes.
bool ConfirmRestart(host::Prompts& prompts);

// Asks the system to reboot and returns at once, whether or not the request was accepted.
void RestartWindows(host::SystemRestart& restart);

}  // namespace rdprobe
