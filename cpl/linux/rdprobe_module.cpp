// The library as a loadable module: its load and unload notifications. Its exports are
// defined with the code they belong to and listed in rdprobe.map.
//
// Linux tells a library about the process loading and unloading it, not about threads, so only
// the two process notifications occur here. They write through the Linux host, which exists
// before any front end can choose another and after it is gone.
#include "cpl/applet_host.h"
#include "cpl/ui/library_entry.h"

namespace {

// Its address identifies this module.
const char moduleAnchor = 0;

// Made when the library is loaded and destroyed when it is unloaded. Its constructor makes
// the Linux host, which therefore is destroyed after this object and still serves the detach
// line.
struct ModuleLifetime {
    ModuleLifetime() {
        rdprobe::LibraryEntry(&moduleAnchor, rdprobe::LibraryNotification::ProcessAttach,
                              rdprobe::DefaultHost().debugOutput);
    }
    ~ModuleLifetime() {
        rdprobe::LibraryEntry(&moduleAnchor, rdprobe::LibraryNotification::ProcessDetach,
                              rdprobe::DefaultHost().debugOutput);
    }
    ModuleLifetime(const ModuleLifetime&) = delete;
    ModuleLifetime& operator=(const ModuleLifetime&) = delete;
};

const ModuleLifetime moduleLifetime;

}  // namespace
