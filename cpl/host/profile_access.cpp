#include "cpl/host/profile_access.h"

#include <cctype>
#include <climits>
#include <optional>

namespace rdprobe::host {

std::string ReadProfileString(Profiles& profiles, std::string_view path, std::string_view section,
                              std::string_view key, std::string_view fallback,
                              std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    const std::optional<std::string> value = profiles.Read(path, section, key);
    std::string text = value ? *value : std::string(fallback);
    if (text.size() > bufferSize - 1) text.resize(bufferSize - 1);
    return text;
}

int ReadProfileInt(Profiles& profiles, std::string_view path, std::string_view section,
                   std::string_view key, int fallback) {
    const std::optional<std::string> value = profiles.Read(path, section, key);
    if (!value || value->empty()) return fallback;
    std::size_t i = 0;
    while (i < value->size() && std::isspace(static_cast<unsigned char>((*value)[i]))) ++i;
    bool negative = false;
    if (i < value->size() && ((*value)[i] == '-' || (*value)[i] == '+')) {
        negative = (*value)[i] == '-';
        ++i;
    }
    // Accumulated as a 32-bit unsigned number, wrapping as the platform's conversion does.
    unsigned int magnitude = 0;
    for (; i < value->size() && std::isdigit(static_cast<unsigned char>((*value)[i])); ++i) {
        magnitude = magnitude * 10u + static_cast<unsigned int>((*value)[i] - '0');
    }
    const unsigned int bits = negative ? 0u - magnitude : magnitude;
    return static_cast<int>(bits);
}

}  // namespace rdprobe::host
