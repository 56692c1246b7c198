// The applet's string table. English texts sit at even ids, each with its second-language
// (French) variant at the next odd id; a string id is always a base id below plus
// GetLanguageOffset(). Texts are ANSI (Windows code page 1252).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace rdprobe {

enum StringId : int {
    kStringAppletName = 10,
    kStringAppletDescription = 20,
    kStringTestingComPort = 30,  // a format with one %d, the port number
    kStringIniMissing = 40,
    kStringWelcome = 50,
    kStringNoReaderFound = 60,
    kStringTestingPcmcia = 90,
    kStringDriverInUse = 92,
};

inline constexpr std::size_t kStringBuffer = 255;

struct AppletString {
    int id;
    std::string_view text;
};

// Every entry of the table, by increasing id.
std::span<const AppletString> AppletStrings();

// The text of `id`, cut as a buffer of `bufferSize` characters (with its terminating zero)
// would hold it; empty for an id the table does not have.
std::string LoadAppletString(int id, std::size_t bufferSize = kStringBuffer);

}  // namespace rdprobe
