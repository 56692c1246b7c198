// State shared by the whole applet for as long as the library stays loaded. Plain variables:
// everything runs on the applet's one user-interface thread.
#pragma once

namespace rdprobe {

// Identity of the loaded library, set when the process attaches it.
using ModuleInstance = const void*;

extern ModuleInstance moduleInstance;
// Platform of the current run, rewritten at the start of every run: 1 for the Windows NT
// family, 1 for the Windows 95 family, else both 0.
extern int isWindowsNT;
extern int isWindows9x;
// A restart must come before a detection (set before the user is asked); only ever set to 1.
extern int restartPending;
// The user refused that restart, so the detection did not run; only ever set to 1.
extern int detectionCancelled;

// The number added to every base string id. Always 0: the English texts are the ones shown.
int GetLanguageOffset();

}  // namespace rdprobe
