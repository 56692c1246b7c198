// Libraries through dlopen. A platform module name maps to a Linux file name: a name with a
// '/' is used as a path; otherwise the name is lower-cased, a ".dll" ending dropped, and
// "lib<name>.so" looked up on the usual search path ("ctscrw95" -> libctscrw95.so), then in
// the lib/ directory beside the program's bin/ directory.
#pragma once

#include <string>

#include "cpl/host/libraries.h"

namespace platform::posix {

std::string LibraryFileName(std::string_view name);

class PosixLibraries : public rdprobe::host::Libraries {
  public:
    rdprobe::host::LibraryHandle FindLoaded(std::string_view name) override;
    rdprobe::host::LibraryHandle Load(std::string_view name, std::uint32_t& error) override;
    void* Symbol(rdprobe::host::LibraryHandle library, const char* name,
                 std::uint32_t& error) override;
    void Release(rdprobe::host::LibraryHandle library) override;
};

}  // namespace platform::posix
