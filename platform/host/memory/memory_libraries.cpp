/*
 * Keeps libraries in a map keyed by lower-cased name. A handle is a pointer to the map's Library
 * value, which std::map keeps at a fixed address while the entry exists.
 */
#include "platform/host/memory/memory_libraries.h"

#include <cctype>

namespace platform::memory {
namespace host = rdprobe::host;

std::string MemoryLibraries::Key(std::string_view name) {
    std::string key;
    for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

host::LibraryHandle MemoryLibraries::FindLoaded(std::string_view name) {
    const auto library = libraries_.find(Key(name));
    // A library added with no references counts as not loaded, and finding one does not add a
    // reference.
    if (library == libraries_.end() || library->second.references == 0) return nullptr;
    return &library->second;
}

host::LibraryHandle MemoryLibraries::Load(std::string_view name, std::uint32_t& error) {
    const auto library = libraries_.find(Key(name));
    if (library == libraries_.end()) {
        error = host::kErrorModuleNotFound;
        return nullptr;
    }
    // Loading from zero references makes the library loaded; error is written only on failure.
    ++library->second.references;
    return &library->second;
}

void* MemoryLibraries::Symbol(host::LibraryHandle handle, const char* name, std::uint32_t& error) {
    auto* library = static_cast<Library*>(handle);
    // Symbol names match exactly, case included, unlike library names.
    const auto symbol = library->symbols.find(name);
    if (symbol == library->symbols.end()) {
        error = host::kErrorProcedureNotFound;
        return nullptr;
    }
    return symbol->second;
}

void MemoryLibraries::Release(host::LibraryHandle handle) {
    auto* library = static_cast<Library*>(handle);
    // Stops at zero, so an extra Release cannot make References negative.
    if (library->references > 0) --library->references;
}

void MemoryLibraries::Add(std::string_view name, Symbols symbols, int references) {
    // Adding an existing name replaces its symbols and reference count in place, so handles
    // already given out keep pointing at it.
    libraries_[Key(name)] = Library{std::move(symbols), references};
}

int MemoryLibraries::References(std::string_view name) const {
    const auto library = libraries_.find(Key(name));
    return library == libraries_.end() ? -1 : library->second.references;
}

}  // namespace platform::memory
