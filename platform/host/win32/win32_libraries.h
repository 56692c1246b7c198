// Libraries by name through the system loader: GetModuleHandleA, LoadLibraryA (which adds
// ".dll" to a bare name and searches the usual folders), GetProcAddress, FreeLibrary. Errors are
// the loader's codes from GetLastError.
#pragma once

#include "cpl/host/libraries.h"

namespace platform::win32 {

class Win32Libraries : public rdprobe::host::Libraries {
  public:
    rdprobe::host::LibraryHandle FindLoaded(std::string_view name) override;
    rdprobe::host::LibraryHandle Load(std::string_view name, std::uint32_t& error) override;
    void* Symbol(rdprobe::host::LibraryHandle library, const char* name,
                 std::uint32_t& error) override;
    void Release(rdprobe::host::LibraryHandle library) override;
};

}  // namespace platform::win32
