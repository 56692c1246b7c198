/*
 * Reads and edits profile files as whole documents: each call parses the entire file, and a write
 * serializes the full document back through ReplaceWholeFile.
 */
#include "platform/host/posix/posix_profiles.h"

#include "platform/host/ini/ini_document.h"
#include "platform/host/posix/posix_windows_directory.h"
#include "platform/host/posix/state_files.h"

namespace platform::posix {

std::optional<std::string> PosixProfiles::Read(std::string_view path, std::string_view section,
                                               std::string_view key) {
    const std::optional<std::string> text = ReadWholeFile(NativePath(path));
    // A missing or unreadable file reads as no value.
    if (!text) return std::nullopt;
    return ini::IniDocument::Parse(*text).Get(section, key);
}

bool PosixProfiles::Write(std::string_view path, std::string_view section,
                          std::optional<std::string_view> key,
                          std::optional<std::string_view> value) {
    const std::string native = NativePath(path);
    ini::IniDocument document = ini::IniDocument::Parse(ReadWholeFile(native).value_or(""));
    // No key deletes the whole section; a key without a value deletes only that key.
    if (!key) {
        document.DeleteSection(section);
    } else if (!value) {
        document.DeleteKey(section, *key);
    } else {
        document.Set(section, *key, *value);
    }
    // False: the folder is not made, so a missing directory fails the write.
    return ReplaceWholeFile(native, document.Serialize(), false);
}

}  // namespace platform::posix
