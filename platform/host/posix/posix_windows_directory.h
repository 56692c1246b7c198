// The directory that stands for the Windows directory on Linux: rdprobe.ini is read there and
// the configuration files are written there. The user chooses it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "cpl/host/windows_directory.h"

namespace platform::posix {

inline constexpr const char* kWindowsDirectoryVariable = "RDPROBE_WINDIR";

// The directory to use: `option` (a command-line choice) when given and not empty, else the
// environment variable RDPROBE_WINDIR, else $XDG_CONFIG_HOME/rdprobe, else
// $HOME/.config/rdprobe, else the current directory.
std::string ResolveWindowsDirectory(const char* option);

class PosixWindowsDirectory : public rdprobe::host::WindowsDirectory {
  public:
    explicit PosixWindowsDirectory(std::string path) : path_(std::move(path)) {}
    std::string Path() override { return path_; }

  private:
    std::string path_;
};

// A path in the platform's syntax ("dir\file") as a native one ("dir/file").
std::string NativePath(std::string_view path);

}  // namespace platform::posix
