// Which platform family and version the utility runs on.
#pragma once

#include <cstdint>

namespace rdprobe::host {

inline constexpr std::uint32_t kPlatformWindows9x = 1;
inline constexpr std::uint32_t kPlatformWindowsNT = 2;

struct PlatformVersion {
    std::uint32_t platformId = 0;
    std::uint32_t majorVersion = 0;
};

class SystemVersion {
  public:
    virtual ~SystemVersion() = default;
    virtual PlatformVersion Version() = 0;
};

}  // namespace rdprobe::host
