// A reader kind's driver file name ("scrkv5t.sys") gives the name of its service and VxD keys:
// the part before its last '.'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rdprobe {

// The name cut at its last '.', or nothing when it has none.
inline std::optional<std::string> DriverBaseName(std::string_view driverName) {
    const std::size_t dot = driverName.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return std::string(driverName.substr(0, dot));
}

}  // namespace rdprobe
