// The library's C exports, as a program that loads it calls them (see library_exports.cpp and
// rdprobe.map). The result belongs to the caller and is released with CleanUp.
#pragma once

#include "cpl/detect/detection_result.h"
#include "cpl/host/prompts.h"
#include "cpl/ui/control_panel.h"

extern "C" {

// The control-panel protocol (see cpl/ui/control_panel.h).
long CPlApplet(rdprobe::host::Window window, unsigned message, std::intptr_t param1,
               std::intptr_t param2);
// The applet's run owned by `parent` (see cpl/ui/run_flow.h): 1 when it reached its end or
// found no rdprobe.ini, 0 when it stopped before the detection.
int StartApp(rdprobe::host::Window parent);
// StartApp with `parent`; `text` has no effect.
int SetupDeviceDetection(rdprobe::host::Window parent, const char* text);
// Fills `result` by a detection run on the chosen host; returns 0.
int DeviceDetection(rdprobe::DetectionResult* result, rdprobe::host::Window parent,
                    const char* progressFormat, const char* progressTitle);
// Writes `result` to the item configuration file `fileName` in the Windows directory.
int WriteConfig(rdprobe::DetectionResult* result, const char* fileName);

}  // extern "C"
