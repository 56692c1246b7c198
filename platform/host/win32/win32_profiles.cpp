/*
 * Reads and writes INI values through GetPrivateProfileStringA and WritePrivateProfileStringA.
 * Read first fetches the section's key list and checks that the key is named there, then fetches
 * the value. A missing key therefore gives nullopt instead of the empty default.
 */
#include "platform/host/win32/win32_profiles.h"

#include <windows.h>

#include <vector>

namespace platform::win32 {

namespace {

// Largest profile text read; the functions cut longer ones.
constexpr DWORD kMaxProfileText = 65536;

// GetPrivateProfileStringA into a buffer grown until the text fits: `listSlack` is 2 for a
// list of names (ended by two zeros), 1 for a value.
std::string ReadProfileText(const std::string& path, const std::string& section, const char* key,
                            DWORD listSlack) {
    std::vector<char> buffer(1024);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length =
            GetPrivateProfileStringA(section.c_str(), key, "", buffer.data(), size, path.c_str());
        // When the function has to cut the text, it returns size minus listSlack, so a shorter
        // length proves the whole text fit. For example, with 1024 bytes a value returning 1023 is
        // ambiguous, so the buffer doubles to 2048. Growth stops once the buffer reaches
        // kMaxProfileText.
        if (length + listSlack < size || size >= kMaxProfileText) {
            return std::string(buffer.data(), length);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace

std::optional<std::string> Win32Profiles::Read(std::string_view path, std::string_view section,
                                               std::string_view key) {
    const std::string file(path);
    const std::string sectionName(section);
    const std::string keys = ReadProfileText(file, sectionName, nullptr, 2);
    bool present = false;
    for (std::size_t start = 0; start < keys.size() && !present;) {
        // Names in the list are separated by zeros; the npos case covers a last name with no zero
        // after it inside the string.
        const std::size_t end = keys.find('\0', start);
        const std::size_t stop = end == std::string::npos ? keys.size() : end;
        present = SameName(std::string_view(keys).substr(start, stop - start), key);
        start = stop + 1;
    }
    if (!present) return std::nullopt;
    return ReadProfileText(file, sectionName, std::string(key).c_str(), 1);
}

bool Win32Profiles::Write(std::string_view path, std::string_view section,
                          std::optional<std::string_view> key,
                          std::optional<std::string_view> value) {
    // With no key, null is passed, which deletes the whole section. With a key but no value, null
    // is passed as the value, which deletes that key.
    const std::string keyName = key ? std::string(*key) : std::string();
    const std::string text = value ? std::string(*value) : std::string();
    return WritePrivateProfileStringA(std::string(section).c_str(), key ? keyName.c_str() : nullptr,
                                      key && value ? text.c_str() : nullptr,
                                      std::string(path).c_str()) != FALSE;
}

}  // namespace platform::win32
