// The card-terminal interface (CT-API) as the probe calls it: functions bound by name from the
// card-terminal library at run time. All results are 0 for success.
#pragma once

#include <cstdint>

namespace rdprobe {

extern "C" {
// Opens terminal `ctn` on port `pn`.
typedef std::int8_t (*CtInitFunction)(std::uint16_t ctn, std::uint16_t pn);
// Sends `lenc` command bytes to address `*dad` from `*sad`; on return `*lenr` holds the number
// of response bytes stored (at most its value on entry) and the addresses may be swapped.
typedef std::int8_t (*CtDataFunction)(std::uint16_t ctn, std::uint8_t* dad, std::uint8_t* sad,
                                      std::uint16_t lenc, std::uint8_t* command,
                                      std::uint16_t* lenr, std::uint8_t* response);
// Closes terminal `ctn`.
typedef std::int8_t (*CtCloseFunction)(std::uint16_t ctn);
}

inline constexpr const char* kCardTerminalLibrary = "ctscrw95";
inline constexpr std::uint8_t kCtAddressTerminal = 1;
inline constexpr std::uint8_t kCtAddressHost = 2;

}  // namespace rdprobe
