// Profile files on disk. Paths in the platform's syntax are mapped to native ones. A change
// rewrites the whole file through a temporary file renamed over it, so a reader never sees a
// half-written file; a missing file is created, a missing directory is not.
#pragma once

#include "cpl/host/profiles.h"

namespace platform::posix {

class PosixProfiles : public rdprobe::host::Profiles {
  public:
    std::optional<std::string> Read(std::string_view path, std::string_view section,
                                    std::string_view key) override;
    bool Write(std::string_view path, std::string_view section, std::optional<std::string_view> key,
               std::optional<std::string_view> value) override;
};

}  // namespace platform::posix
