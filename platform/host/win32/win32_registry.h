// The registry over ADVAPI32's ANSI registry functions. Handles are the system's key handles;
// kLocalMachine stands for HKEY_LOCAL_MACHINE. Results are the system's own error codes. A
// value is stored with exactly the bytes given, a string without a terminating zero included.
// Any thread; the system serialises access to a key.
#pragma once

#include "cpl/host/registry.h"

namespace platform::win32 {

class Win32Registry : public rdprobe::host::Registry {
  public:
    std::uint32_t OpenKey(rdprobe::host::RegistryKey parent, std::string_view subKey,
                          std::uint32_t access, rdprobe::host::RegistryKey& key) override;
    std::uint32_t CreateKey(rdprobe::host::RegistryKey parent, std::string_view subKey,
                            std::uint32_t access, rdprobe::host::RegistryKey& key,
                            rdprobe::host::Disposition& disposition) override;
    std::uint32_t SetValue(rdprobe::host::RegistryKey key, std::string_view name,
                           std::uint32_t type, std::span<const std::uint8_t> data) override;
    std::uint32_t QueryValue(rdprobe::host::RegistryKey key, std::string_view name,
                             std::uint32_t& type, std::vector<std::uint8_t>& data) override;
    std::uint32_t DeleteValue(rdprobe::host::RegistryKey key, std::string_view name) override;
    std::uint32_t DeleteKey(rdprobe::host::RegistryKey key, std::string_view subKey) override;
    std::uint32_t DeleteTree(rdprobe::host::RegistryKey key, std::string_view subKey) override;
    std::uint32_t FlushKey(rdprobe::host::RegistryKey key) override;
    std::uint32_t CloseKey(rdprobe::host::RegistryKey key) override;
};

}  // namespace platform::win32
