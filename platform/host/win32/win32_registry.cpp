#include "platform/host/win32/win32_registry.h"

#include <windows.h>

#include <string>

namespace platform::win32 {
namespace host = rdprobe::host;

namespace {

// The predefined root is a sign-extended constant in HKEY form, so it is mapped by value.
HKEY ToHkey(host::RegistryKey key) {
    return key == host::kLocalMachine ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key);
}

host::RegistryKey FromHkey(HKEY key) {
    return reinterpret_cast<host::RegistryKey>(key);
}

}  // namespace

std::uint32_t Win32Registry::OpenKey(host::RegistryKey parent, std::string_view subKey,
                                     std::uint32_t access, host::RegistryKey& key) {
    HKEY opened = nullptr;
    const LONG status =
        RegOpenKeyExA(ToHkey(parent), std::string(subKey).c_str(), 0, access, &opened);
    if (status == ERROR_SUCCESS) key = FromHkey(opened);
    return static_cast<std::uint32_t>(status);
}

std::uint32_t Win32Registry::CreateKey(host::RegistryKey parent, std::string_view subKey,
                                       std::uint32_t access, host::RegistryKey& key,
                                       host::Disposition& disposition) {
    HKEY created = nullptr;
    DWORD how = 0;
    const LONG status = RegCreateKeyExA(ToHkey(parent), std::string(subKey).c_str(), 0, nullptr,
                                        REG_OPTION_NON_VOLATILE, access, nullptr, &created, &how);
    if (status == ERROR_SUCCESS) {
        key = FromHkey(created);
        disposition = how == REG_CREATED_NEW_KEY ? host::Disposition::CreatedNewKey
                                                 : host::Disposition::OpenedExistingKey;
    }
    return static_cast<std::uint32_t>(status);
}

std::uint32_t Win32Registry::SetValue(host::RegistryKey key, std::string_view name,
                                      std::uint32_t type, std::span<const std::uint8_t> data) {
    // The ANSI function counts a string's terminating zero itself when the caller's bytes do
    // not end with one but are followed by one in memory (the Windows NT family does so, and so
    // does Wine). The bytes are copied before a non-zero guard so that exactly they are stored.
    std::vector<std::uint8_t> guarded(data.begin(), data.end());
    guarded.push_back(0xFF);
    return static_cast<std::uint32_t>(RegSetValueExA(ToHkey(key), std::string(name).c_str(), 0,
                                                     type, guarded.data(),
                                                     static_cast<DWORD>(data.size())));
}

std::uint32_t Win32Registry::QueryValue(host::RegistryKey key, std::string_view name,
                                        std::uint32_t& type, std::vector<std::uint8_t>& data) {
    const std::string valueName(name);
    DWORD valueType = 0;
    DWORD size = 0;
    LONG status =
        RegQueryValueExA(ToHkey(key), valueName.c_str(), nullptr, &valueType, nullptr, &size);
    // The value may grow between the two calls; ask again with the size the system reports.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        data.resize(size);
        status = RegQueryValueExA(ToHkey(key), valueName.c_str(), nullptr, &valueType,
                                  data.empty() ? nullptr : data.data(), &size);
        if (status == ERROR_SUCCESS) {
            data.resize(size);
            type = valueType;
            break;
        }
    }
    return static_cast<std::uint32_t>(status);
}

std::uint32_t Win32Registry::DeleteValue(host::RegistryKey key, std::string_view name) {
    return static_cast<std::uint32_t>(RegDeleteValueA(ToHkey(key), std::string(name).c_str()));
}

std::uint32_t Win32Registry::DeleteKey(host::RegistryKey key, std::string_view subKey) {
    return static_cast<std::uint32_t>(RegDeleteKeyA(ToHkey(key), std::string(subKey).c_str()));
}

std::uint32_t Win32Registry::DeleteTree(host::RegistryKey key, std::string_view subKey) {
    return static_cast<std::uint32_t>(RegDeleteTreeA(ToHkey(key), std::string(subKey).c_str()));
}

std::uint32_t Win32Registry::FlushKey(host::RegistryKey key) {
    return static_cast<std::uint32_t>(RegFlushKey(ToHkey(key)));
}

std::uint32_t Win32Registry::CloseKey(host::RegistryKey key) {
    return static_cast<std::uint32_t>(RegCloseKey(ToHkey(key)));
}

}  // namespace platform::win32
