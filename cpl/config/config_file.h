// The item configuration file ("icchscr.ini", or "icch_new.ini" for the next start of
// Windows): an INI file in the Windows directory with the section "ICCMisc" (three timer
// settings, written only where missing or empty) and the section "ICCItemName", rewritten
// whole with one line per logical item of a detection result. The file as it was is first
// copied to "icchscr.old" in the same folder.
#pragma once

#include "cpl/detect/detection_result.h"
#include "cpl/host/host.h"

namespace rdprobe {

inline constexpr const char* kBackupFileName = "icchscr.old";
inline constexpr const char* kMiscSection = "ICCMisc";
inline constexpr const char* kItemSection = "ICCItemName";

// Writes `result` to the file `fileName` of the Windows directory. `fileName` must be a bare
// file name; one with a path separator, or an empty or missing one, is refused (0, nothing
// touched), as is a missing result. Card-terminal items whose port text starts with
// "pcmcia" have it replaced by "com0" in `result` itself. Returns the number of records
// walked when there is at least one, else whether the old item section could be deleted.
int WriteConfig(host::Host& host, DetectionResult* result, const char* fileName);

}  // namespace rdprobe
