// Whole-file operations on the files of a MemoryProfiles (one store for both), with its path
// rules.
#pragma once

#include "cpl/host/files.h"
#include "platform/host/memory/memory_profiles.h"

namespace platform::memory {

class MemoryFiles : public rdprobe::host::Files {
  public:
    explicit MemoryFiles(MemoryProfiles& profiles) : profiles_(profiles) {}

    bool Copy(std::string_view from, std::string_view to, bool failIfExists) override {
        const std::optional<std::string> text = profiles_.File(from);
        if (!text || (failIfExists && profiles_.File(to))) return false;
        ++copies;
        profiles_.SetFile(to, *text);
        return true;
    }
    bool Exists(std::string_view path) override { return profiles_.File(path).has_value(); }

    int copies = 0;

  private:
    MemoryProfiles& profiles_;
};

}  // namespace platform::memory
