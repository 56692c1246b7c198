/*
 * Defines the shared applet flags, all zero or null when the library loads.
 */
#include "cpl/ui/applet_state.h"

namespace rdprobe {

ModuleInstance moduleInstance = nullptr;
int isWindowsNT = 0;
int isWindows9x = 0;
int restartPending = 0;
int detectionCancelled = 0;

int GetLanguageOffset() {
    return 0;
}

}  // namespace rdprobe
