// The platform's system error codes that the utility and its adapters report and test for.
#pragma once

#include <cstdint>

namespace rdprobe::host {

// Success for every host call that reports a system error code; each registry operation returns it
// when it succeeds.
inline constexpr std::uint32_t kErrorSuccess = 0;
// Registry OpenKey gives this for a missing key on the path, and QueryValue for a missing value.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
// DeleteKey gives this when the key still has subkeys.
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNotSupported = 50;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
// Operations on a still-open handle whose key was deleted fail with this.
inline constexpr std::uint32_t kErrorKeyDeleted = 1018;
inline constexpr std::uint32_t kErrorServiceRequestTimeout = 1053;
inline constexpr std::uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr std::uint32_t kErrorServiceCannotAcceptControl = 1061;
inline constexpr std::uint32_t kErrorServiceNotActive = 1062;
// CreateService gives this while a service of that name waits for its deletion.
inline constexpr std::uint32_t kErrorServiceMarkedForDelete = 1072;
inline constexpr std::uint32_t kErrorServiceExists = 1073;

}  // namespace rdprobe::host
