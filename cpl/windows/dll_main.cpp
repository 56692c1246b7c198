// The library's entry as Windows calls it for the process and for each of its threads. Every
// notification writes its debug line through the Windows host, which is made on the first
// notification (its construction calls no system function, as the loader requires) and
// destroyed after the last.
#include "cpl/applet_host.h"
#include "cpl/ui/library_entry.h"

// After the project's headers, so that the system's macros cannot rename their declarations.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    rdprobe::LibraryNotification notification = rdprobe::LibraryNotification::ProcessAttach;
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            break;
        case DLL_PROCESS_DETACH:
            notification = rdprobe::LibraryNotification::ProcessDetach;
            break;
        case DLL_THREAD_ATTACH:
            notification = rdprobe::LibraryNotification::ThreadAttach;
            break;
        case DLL_THREAD_DETACH:
            notification = rdprobe::LibraryNotification::ThreadDetach;
            break;
        default:
            return TRUE;
    }
    return rdprobe::LibraryEntry(instance, notification, rdprobe::DefaultHost().debugOutput)
               ? TRUE
               : FALSE;
}
