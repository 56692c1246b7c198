// What the library does when the process or one of its threads attaches or detaches it.
#pragma once

#include "cpl/host/debug_output.h"
#include "cpl/ui/applet_state.h"

namespace rdprobe {

enum class LibraryNotification { ProcessAttach, ProcessDetach, ThreadAttach, ThreadDetach };

// Stores `instance` as moduleInstance at process attach and writes the notification's debug
// line (for example "DLL_PROCESS_ATTACH on Rdprobe.cpl\n"). Always succeeds.
bool LibraryEntry(ModuleInstance instance, LibraryNotification notification,
                  host::DebugOutput& debug);

}  // namespace rdprobe
