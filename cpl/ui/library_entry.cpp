/*
 * Handles the library's attach and detach notifications. Each of the four writes its own debug
 * line, and process attach also stores the module instance in the shared moduleInstance.
 */
#include "cpl/ui/library_entry.h"

namespace rdprobe {

bool LibraryEntry(ModuleInstance instance, LibraryNotification notification,
                  host::DebugOutput& debug) {
    switch (notification) {
        case LibraryNotification::ProcessAttach:
            moduleInstance = instance;
            debug.Write("DLL_PROCESS_ATTACH on Rdprobe.cpl\n");
            break;
        case LibraryNotification::ProcessDetach:
            debug.Write("DLL_PROCESS_DETACH on Rdprobe.cpl\n");
            break;
        case LibraryNotification::ThreadAttach:
            debug.Write("DLL_THREAD_ATTACH on Rdprobe.cpl\n");
            break;
        case LibraryNotification::ThreadDetach:
            debug.Write("DLL_THREAD_DETACH on Rdprobe.cpl\n");
            break;
    }
    // The result is true for every notification, including the thread ones.
    return true;
}

}  // namespace rdprobe
