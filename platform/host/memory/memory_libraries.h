// Libraries in memory: named tables of symbols, with reference counts a test can read.
// Names match without regard to case, as module names do on the platform.
#pragma once

#include <map>
#include <string>

#include "cpl/host/libraries.h"

namespace platform::memory {

class MemoryLibraries : public rdprobe::host::Libraries {
  public:
    using Symbols = std::map<std::string, void*>;

    rdprobe::host::LibraryHandle FindLoaded(std::string_view name) override;
    rdprobe::host::LibraryHandle Load(std::string_view name, std::uint32_t& error) override;
    void* Symbol(rdprobe::host::LibraryHandle library, const char* name,
                 std::uint32_t& error) override;
    void Release(rdprobe::host::LibraryHandle library) override;

    // Makes a library available under `name`; `references` says how many loads other code of
    // the process already holds (0: available but not loaded).
    void Add(std::string_view name, Symbols symbols, int references = 0);
    // Loads currently held, including those given to Add; -1 for an unknown library.
    int References(std::string_view name) const;

  private:
    struct Library {
        Symbols symbols;
        int references = 0;
    };
    static std::string Key(std::string_view name);

    std::map<std::string, Library> libraries_;
};

}  // namespace platform::memory
