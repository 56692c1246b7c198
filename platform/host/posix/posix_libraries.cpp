#include "platform/host/posix/posix_libraries.h"

#include <dlfcn.h>

#include <cctype>

namespace platform::posix {
namespace host = rdprobe::host;

std::string LibraryFileName(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return std::string(name);
    std::string file;
    for (char c : name) file += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dll") == 0) file.resize(file.size() - 4);
    return "lib" + file + ".so";
}

host::LibraryHandle PosixLibraries::FindLoaded(std::string_view name) {
    const std::string file = LibraryFileName(name);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD still counts a reference; give it back, the other owner keeps it loaded.
    if (handle != nullptr) dlclose(handle);
    return handle;
}

host::LibraryHandle PosixLibraries::Load(std::string_view name, std::uint32_t& error) {
    const std::string file = LibraryFileName(name);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) error = host::kErrorModuleNotFound;
    return handle;
}

void* PosixLibraries::Symbol(host::LibraryHandle library, const char* name,
                             std::uint32_t& error) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) error = host::kErrorProcedureNotFound;
    return symbol;
}

void PosixLibraries::Release(host::LibraryHandle library) { dlclose(library); }

}  // namespace platform::posix
