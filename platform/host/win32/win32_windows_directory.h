// The Windows directory as GetWindowsDirectoryA gives it.
#pragma once

#include "cpl/host/windows_directory.h"

namespace platform::win32 {

class Win32WindowsDirectory : public rdprobe::host::WindowsDirectory {
  public:
    // Without a trailing backslash (a root directory such as "C:\" loses it); empty when the
    // system does not answer.
    std::string Path() override;
};

}  // namespace platform::win32
