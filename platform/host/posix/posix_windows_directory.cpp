/*
 * Picks the directory standing for the Windows directory and turns platform paths into native ones
 * by replacing every backslash with '/'.
 */
#include "platform/host/posix/posix_windows_directory.h"

#include <cstdlib>

namespace platform::posix {
namespace {

// Empty counts as unset, so RDPROBE_WINDIR="" falls through to the next choice.
const char* NonEmpty(const char* value) {
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

std::string ResolveWindowsDirectory(const char* option) {
    if (NonEmpty(option)) return option;
    if (const char* chosen = NonEmpty(std::getenv(kWindowsDirectoryVariable))) return chosen;
    if (const char* config = NonEmpty(std::getenv("XDG_CONFIG_HOME"))) {
        return std::string(config) + "/rdprobe";
    }
    if (const char* home = NonEmpty(std::getenv("HOME"))) {
        // HOME=/home/u with no XDG_CONFIG_HOME gives /home/u/.config/rdprobe.
        return std::string(home) + "/.config/rdprobe";
    }
    return ".";
}

std::string NativePath(std::string_view path) {
    std::string native(path);
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return native;
}

}  // namespace platform::posix
