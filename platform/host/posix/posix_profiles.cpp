#include "platform/host/posix/posix_profiles.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/host/ini/ini_document.h"
#include "platform/host/posix/posix_windows_directory.h"

namespace platform::posix {
namespace {

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool ReplaceFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file << text;
        file.flush();
        if (!file) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> PosixProfiles::Read(std::string_view path, std::string_view section,
                                               std::string_view key) {
    const std::optional<std::string> text = ReadFile(NativePath(path));
    if (!text) return std::nullopt;
    return ini::IniDocument::Parse(*text).Get(section, key);
}

bool PosixProfiles::Write(std::string_view path, std::string_view section,
                          std::optional<std::string_view> key,
                          std::optional<std::string_view> value) {
    const std::string native = NativePath(path);
    ini::IniDocument document = ini::IniDocument::Parse(ReadFile(native).value_or(""));
    if (!key) {
        document.DeleteSection(section);
    } else if (!value) {
        document.DeleteKey(section, *key);
    } else {
        document.Set(section, *key, *value);
    }
    return ReplaceFile(native, document.Serialize());
}

}  // namespace platform::posix
