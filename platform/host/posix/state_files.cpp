/*
 * Derives the state folder and reads or atomically replaces whole files for the registry, services
 * and profiles.
 */
#include "platform/host/posix/state_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform::posix {

std::string StateDirectory(const std::string& windowsDirectory) {
    std::error_code error;
    // A relative directory is made absolute; if that fails the given text is kept.
    std::filesystem::path path = std::filesystem::absolute(windowsDirectory, error);
    if (error) path = windowsDirectory;
    path = path.lexically_normal();
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text + ".state";
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return text.str();
}

bool ReplaceWholeFile(const std::string& path, const std::string& text, bool makeFolder) {
    const std::filesystem::path target(path);
    std::error_code error;
    // A failed folder creation is ignored; the open below then fails.
    if (makeFolder && target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    // The temporary sits beside the target so the rename replaces it in one step.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file << text;
        file.flush();
        if (!file) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace platform::posix
