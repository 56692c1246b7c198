#include "platform/host/posix/posix_libraries.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>

namespace platform::posix {
namespace host = rdprobe::host;

std::string LibraryFileName(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return std::string(name);
    std::string file;
    for (char c : name) file += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dll") == 0)
        file.resize(file.size() - 4);
    return "lib" + file + ".so";
}

namespace {

// <directory of the running program>/../lib/<file>, where the project's programs keep their
// modules; empty when the program's path is unknown or `file` is a path.
std::string ProgramLibraryPath(const std::string& file) {
    if (file.find('/') != std::string::npos) return {};
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return {};
    std::string path(program, static_cast<std::size_t>(length));
    path.resize(path.rfind('/') + 1);
    return path + "../lib/" + file;
}

// dlopen by file name, then from the program's library directory: the search path of a
// dlopen call depends on the calling object, which an interposed dlopen (as under sanitizers)
// changes.
void* OpenLibrary(const std::string& file, int flags) {
    if (void* handle = dlopen(file.c_str(), flags)) return handle;
    const std::string nearProgram = ProgramLibraryPath(file);
    return nearProgram.empty() ? nullptr : dlopen(nearProgram.c_str(), flags);
}

}  // namespace

host::LibraryHandle PosixLibraries::FindLoaded(std::string_view name) {
    void* handle = OpenLibrary(LibraryFileName(name), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD still counts a reference; give it back, the other owner keeps it loaded.
    if (handle != nullptr) dlclose(handle);
    return handle;
}

host::LibraryHandle PosixLibraries::Load(std::string_view name, std::uint32_t& error) {
    void* handle = OpenLibrary(LibraryFileName(name), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) error = host::kErrorModuleNotFound;
    return handle;
}

void* PosixLibraries::Symbol(host::LibraryHandle library, const char* name, std::uint32_t& error) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) error = host::kErrorProcedureNotFound;
    return symbol;
}

void PosixLibraries::Release(host::LibraryHandle library) {
    dlclose(library);
}

}  // namespace platform::posix
