/*
 * Keeps each profile file as whole text under a normalised path. Reads parse it with IniDocument
 * each time; writes parse it, edit it and serialise it back.
 */
#include "platform/host/memory/memory_profiles.h"

#include <cctype>

#include "platform/host/ini/ini_document.h"

namespace platform::memory {

std::string MemoryProfiles::Normalise(std::string_view path) {
    std::string key;
    for (char c : path) {
        // Slashes become backslashes and letters become lower case, so "C:/Win/A.INI" and
        // "c:\win\a.ini" name the same file.
        key += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

std::optional<std::string> MemoryProfiles::Read(std::string_view path, std::string_view section,
                                                std::string_view key) {
    const auto file = files_.find(Normalise(path));
    if (file == files_.end()) return std::nullopt;
    return ini::IniDocument::Parse(file->second).Get(section, key);
}

bool MemoryProfiles::Write(std::string_view path, std::string_view section,
                           std::optional<std::string_view> key,
                           std::optional<std::string_view> value) {
    // operator[] makes a missing file, so even a delete on an unknown path leaves that file
    // existing, with empty text.
    std::string& text = files_[Normalise(path)];
    ini::IniDocument document = ini::IniDocument::Parse(text);
    // No key deletes the section, a key without a value deletes that key, and both set it; every
    // case returns true.
    if (!key) {
        document.DeleteSection(section);
    } else if (!value) {
        document.DeleteKey(section, *key);
    } else {
        document.Set(section, *key, *value);
    }
    text = document.Serialize();
    return true;
}

void MemoryProfiles::SetFile(std::string_view path, std::string_view text) {
    files_[Normalise(path)] = std::string(text);
}

std::optional<std::string> MemoryProfiles::File(std::string_view path) const {
    const auto file = files_.find(Normalise(path));
    if (file == files_.end()) return std::nullopt;
    return file->second;
}

}  // namespace platform::memory
