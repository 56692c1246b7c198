// Profile files held in memory by path. Paths match without regard to case, with '/' and '\'
// as the same separator, as on the platform.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "cpl/host/profiles.h"

namespace platform::memory {

class MemoryProfiles : public rdprobe::host::Profiles {
  public:
    std::optional<std::string> Read(std::string_view path, std::string_view section,
                                    std::string_view key) override;
    bool Write(std::string_view path, std::string_view section, std::optional<std::string_view> key,
               std::optional<std::string_view> value) override;

    // Puts a file with the given text in place (replacing any).
    void SetFile(std::string_view path, std::string_view text);
    // The file's text, or nothing when there is no such file.
    std::optional<std::string> File(std::string_view path) const;

  private:
    static std::string Normalise(std::string_view path);

    std::map<std::string, std::string> files_;
};

}  // namespace platform::memory
