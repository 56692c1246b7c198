/*
 * Wraps the system loader. Each call makes a zero-terminated copy of the name. On failure, Load
 * and Symbol return null and write the loader's GetLastError code into the caller's error.
 */
#include "platform/host/win32/win32_libraries.h"

#include <windows.h>

#include <string>

namespace platform::win32 {
namespace host = rdprobe::host;

host::LibraryHandle Win32Libraries::FindLoaded(std::string_view name) {
    return GetModuleHandleA(std::string(name).c_str());
}

host::LibraryHandle Win32Libraries::Load(std::string_view name, std::uint32_t& error) {
    HMODULE library = LoadLibraryA(std::string(name).c_str());
    // On success the error is left untouched, so callers must test the handle, not the code.
    if (library == nullptr) error = GetLastError();
    return library;
}

void* Win32Libraries::Symbol(host::LibraryHandle library, const char* name, std::uint32_t& error) {
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    if (symbol == nullptr) {
        error = GetLastError();
        return nullptr;
    }
    return reinterpret_cast<void*>(symbol);
}

void Win32Libraries::Release(host::LibraryHandle library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace platform::win32
