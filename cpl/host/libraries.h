// Shared libraries bound by name at run time, as the platform names them (a bare module name
// such as "ctscrw95"; adapters map it to their own file names).
#pragma once

#include <cstdint>
#include <string_view>

namespace rdprobe::host {

// Opaque identity of a loaded library; null means none.
using LibraryHandle = void*;

// System error codes reported with failures (the platform's values).
inline constexpr std::uint32_t kErrorModuleNotFound = 126;
inline constexpr std::uint32_t kErrorProcedureNotFound = 127;

class Libraries {
  public:
    virtual ~Libraries() = default;

    // The library if it is already loaded in the process, else null. Takes no reference: the
    // caller must not release it.
    virtual LibraryHandle FindLoaded(std::string_view name) = 0;

    // Loads the library and takes one reference, which the caller gives back with Release.
    // On failure returns null and sets `error`.
    virtual LibraryHandle Load(std::string_view name, std::uint32_t& error) = 0;

    // The address of the exported symbol `name`, or null with `error` set.
    virtual void* Symbol(LibraryHandle library, const char* name, std::uint32_t& error) = 0;

    // Gives back one reference taken by Load.
    virtual void Release(LibraryHandle library) = 0;
};

}  // namespace rdprobe::host
