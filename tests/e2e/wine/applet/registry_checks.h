// Checks of what the applet leaves in the registry, read back through the registry and
// service functions while Wine runs (keys under HKEY_LOCAL_MACHINE).
#pragma once

#include <cstdint>
#include <string>

namespace applet_test {

inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

// A port parameter of a driver service: the port's name in exactly four bytes, without a
// terminating zero.
void CheckPortParameter(const std::string& service, const char* name, const char* port);
// A REG_DWORD value of four bytes.
void CheckDword(const std::string& key, const char* name, std::uint32_t expected);
// A REG_BINARY value of one byte.
void CheckByte(const std::string& key, const char* name, std::uint8_t expected);
// A REG_SZ value whose bytes are `text` and its terminating zero.
void CheckString(const std::string& key, const char* name, const std::string& text);
// The kernel-driver service `name` and its event-log source.
void CheckDriverService(const char* name);

}  // namespace applet_test
