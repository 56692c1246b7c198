// Where the Linux host keeps what the platform would keep in its registry and service database:
// a state folder next to the Windows directory, "<Windows directory>.state" (for example
// ~/.config/rdprobe.state). It is made when something is first stored.
#pragma once

#include <optional>
#include <string>

namespace platform::posix {

// The state folder for the Windows directory `windowsDirectory` (native path).
std::string StateDirectory(const std::string& windowsDirectory);

// The file's text, or nothing when it does not exist or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces the file with `text` through a temporary file renamed over it, so a reader never
// sees half a file; makes the file's folder when missing and `makeFolder`. False when it could
// not be written.
bool ReplaceWholeFile(const std::string& path, const std::string& text, bool makeFolder);

}  // namespace platform::posix
