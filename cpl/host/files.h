// Whole files by path, in the platform's path syntax (backslash separators).
#pragma once

#include <string_view>

namespace rdprobe::host {

class Files {
  public:
    virtual ~Files() = default;

    // Copies the file `from` to `to` byte for byte, replacing `to` unless `failIfExists`.
    // False when `from` does not exist or `to` cannot be written (nothing is changed then).
    virtual bool Copy(std::string_view from, std::string_view to, bool failIfExists) = 0;
    virtual bool Exists(std::string_view path) = 0;
};

}  // namespace rdprobe::host
