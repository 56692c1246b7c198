// Profile (INI) files with the platform's rules: section and key names match without regard to
// case, values are returned trimmed of surrounding blanks and of one pair of enclosing quotes,
// a missing file or section reads as absent, and writes create what is missing.
// Paths are in the platform's syntax (backslash separators); adapters map them to their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rdprobe::host {

class Profiles {
  public:
    virtual ~Profiles() = default;

    // The value of `key` in `section` of the file at `path`, or nothing when the file, the
    // section or the key is absent.
    virtual std::optional<std::string> Read(std::string_view path, std::string_view section,
                                            std::string_view key) = 0;

    // Writes `value` under `key` in `section`, creating the file and the section if needed.
    // Without a key the whole section is deleted; with a key but without a value that key is
    // deleted. Returns false when the file could not be written.
    virtual bool Write(std::string_view path, std::string_view section,
                       std::optional<std::string_view> key,
                       std::optional<std::string_view> value) = 0;
};

}  // namespace rdprobe::host
