// Short, readable forms of test parameters, so that test names stay legible.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace test_names {

// The text with control and non-ASCII characters written as \xNN.
inline std::string Printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char pair[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        out += pair;
    }
    return out.empty() ? "none" : out;
}

}  // namespace test_names
