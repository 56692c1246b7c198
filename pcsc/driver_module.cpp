/*
 * Resolves the driver module path; when no non-empty override is set, dladdr on this function
 * locates the handler's file, whose directory (or ".") anchors both candidates.
 */
#include "pcsc/driver_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

std::string DriverModulePath() {
    if (const char* path = std::getenv("OXLET3_DRIVER"); path != nullptr && *path != '\0') {
        return path;
    }
    Dl_info self{};
    std::string dir = ".";
    if (dladdr(reinterpret_cast<void*>(&DriverModulePath), &self) != 0 && self.dli_fname) {
        std::string file = self.dli_fname;
        size_t slash = file.rfind('/');
        if (slash != std::string::npos) dir = file.substr(0, slash);
    }
    std::string installed = dir + "/oxlet3/orvioxl3.so";
    std::string besides = dir + "/orvioxl3.so";
    // The beside copy wins only when the installed one is unreadable and it is readable.
    if (access(installed.c_str(), R_OK) != 0 && access(besides.c_str(), R_OK) == 0) return besides;
    return installed;
}
