// Profile (INI) files over KERNEL32's private-profile functions, which apply the platform's
// rules themselves (case-insensitive names, trimmed values, one pair of quotes removed).
#pragma once

#include "cpl/host/profiles.h"

namespace platform::win32 {

class Win32Profiles : public rdprobe::host::Profiles {
  public:
    // A key is absent when the section's key list does not name it, so a value that happens
    // to equal some default is still told apart from a missing key.
    std::optional<std::string> Read(std::string_view path, std::string_view section,
                                    std::string_view key) override;
    bool Write(std::string_view path, std::string_view section, std::optional<std::string_view> key,
               std::optional<std::string_view> value) override;
};

}  // namespace platform::win32
