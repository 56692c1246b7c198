/*
 * Writes a detection result into an INI file in the host's Windows directory. WriteConfig checks
 * the name, backs up any existing file, fills missing timer settings from kMiscDefaults, deletes
 * the item section, and then writes one line per logical item of every port record. ItemLine
 * formats an item either in the owner form or in the full library, address and port form. Field
 * reads the result's fixed char arrays without going past them.
 */
#include "cpl/config/config_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cpl/detect/rdprobe_ini.h"
#include "cpl/host/profile_access.h"

namespace rdprobe {
namespace {

// This is the buffer size handed to ReadProfileString for each timer lookup.
constexpr std::size_t kProfileValueBuffer = 499;

struct MiscDefault {
    const char* key;
    const char* value;
};
constexpr std::array<MiscDefault, 3> kMiscDefaults = {
    {{"Timer", "1"}, {"TElapse", "1000"}, {"PCElapse", "1000"}}};

// A fixed text field of a caller's result, read no further than the field, so a field
// without its terminating zero cannot take the read beyond it.
template <std::size_t N>
std::string_view Field(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

std::string ItemLine(LogicalItem& item, std::uint32_t speed) {
    char line[512];
    // An item with an owner name gets the short form kind,mode,owner, and its other fields are not
    // written.
    if (!Field(item.ownerName).empty()) {
        const std::string owner(Field(item.ownerName));
        std::snprintf(line, sizeof line, "%d,%c,%s", item.kind, item.modeLetter, owner.c_str());
        return line;
    }
    // This changes the item in the caller's result, not only the written line.
    if (Field(item.portText).substr(0, 6) == "pcmcia") CopyText(item.portText, "com0");
    const std::string library(Field(item.libraryName));
    const std::string address(Field(item.address));
    const std::string port(Field(item.portText));
    // snprintf stops at 512 bytes, so an overlong line is cut short.
    std::snprintf(line, sizeof line, "%d,%c,%s,%d,%s,%s,%ld", item.kind, item.modeLetter,
                  library.c_str(), item.codeConfig, address.c_str(), port.c_str(),
                  static_cast<long>(speed));
    return line;
}

bool IsBareFileName(const char* fileName) {
    // Refuses a null or empty name and any name containing a backslash or slash, so the target
    // stays in the Windows directory.
    return fileName != nullptr && fileName[0] != '\0' && std::strchr(fileName, '\\') == nullptr &&
           std::strchr(fileName, '/') == nullptr;
}

}  // namespace

int WriteConfig(host::Host& host, DetectionResult* result, const char* fileName) {
    if (result == nullptr || !IsBareFileName(fileName)) return 0;
    const std::string directory = host.windowsDirectory.Path();
    // An empty directory, or one too long for kWindowsDirectoryBuffer, is refused before anything
    // is touched.
    if (directory.empty() || directory.size() >= kWindowsDirectoryBuffer) return 0;
    const std::string target = directory + "\\" + fileName;
    const std::string backup = directory + "\\" + kBackupFileName;

    if (host.files.Exists(target)) host.files.Copy(target, backup, false);

    for (const MiscDefault& setting : kMiscDefaults) {
        const std::string value = host::ReadProfileString(host.profiles, target, kMiscSection,
                                                          setting.key, "", kProfileValueBuffer);
        if (value.empty()) host.profiles.Write(target, kMiscSection, setting.key, setting.value);
    }

    // Writing with no key and no value clears the item section; its result is the fallback return
    // value.
    const bool deleted = host.profiles.Write(target, kItemSection, std::nullopt, std::nullopt);
    for (std::int32_t i = 0; result->records != nullptr && i < result->count; ++i) {
        PortRecord& record = result->records[i];
        for (LogicalItem* item = record.items; item != nullptr; item = item->next) {
            const std::string name(Field(item->name));
            host.profiles.Write(target, kItemSection, name, ItemLine(*item, record.speed));
        }
    }
    // Two records give 2; no records give 1 if the section was deleted and 0 otherwise.
    return result->count >= 1 ? result->count : (deleted ? 1 : 0);
}

}  // namespace rdprobe
