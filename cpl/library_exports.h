// The library's C exports, as a program that loads it calls them (see library_exports.cpp and
// rdprobe.map). The result belongs to the caller and is released with CleanUp.
#pragma once

#include "cpl/detect/detection_result.h"
#include "cpl/host/prompts.h"

extern "C" {

// Fills `result` by a detection run on the chosen host; returns 0.
int DeviceDetection(rdprobe::DetectionResult* result, rdprobe::host::Window parent,
                    const char* progressFormat, const char* progressTitle);
// Writes `result` to the item configuration file `fileName` in the Windows directory.
int WriteConfig(rdprobe::DetectionResult* result, const char* fileName);

}  // extern "C"
