/*
 * Reads profile values through Profiles the way the platform's fixed-buffer and integer reads
 * would. ReadProfileString falls back when the key is absent and truncates to fit the buffer.
 * ReadProfileInt falls back only for an absent or empty value and otherwise parses with
 * DecimalValue, which wraps rather than saturating.
 */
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
    // A size of 4 keeps at most 3 characters, so "abcdef" becomes "abc".
    if (text.size() > bufferSize - 1) text.resize(bufferSize - 1);
    return text;
}

int DecimalValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned int magnitude = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // There is no overflow check: "4294967297" wraps to 1.
        magnitude = magnitude * 10u + static_cast<unsigned int>(text[i] - '0');
    }
    // The value is negated as unsigned so that it wraps instead of overflowing. For example, "-5"
    // gives 0u - 5, which converts back to -5.
    const unsigned int bits = negative ? 0u - magnitude : magnitude;
    return static_cast<int>(bits);
}

int ReadProfileInt(Profiles& profiles, std::string_view path, std::string_view section,
                   std::string_view key, int fallback) {
    const std::optional<std::string> value = profiles.Read(path, section, key);
    if (!value || value->empty()) return fallback;
    return DecimalValue(*value);
}

}  // namespace rdprobe::host
