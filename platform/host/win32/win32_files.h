// Whole files through CopyFileA, and existence as the platform tests it: the file is opened
// for reading and closed again at once.
#pragma once

#include "cpl/host/files.h"

namespace platform::win32 {

class Win32Files : public rdprobe::host::Files {
  public:
    bool Copy(std::string_view from, std::string_view to, bool failIfExists) override;
    bool Exists(std::string_view path) override;
};

}  // namespace platform::win32
