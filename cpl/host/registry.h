// The registry as the platform presents it: a tree of keys under predefined roots, each key
// holding named values of a given type and byte count. Key and value names match without
// regard to (ASCII) case and keep the case they were created with.
//
// Every operation returns a system error code (error_codes.h), kErrorSuccess on success.
// Handles are opaque numbers; 0 is none. A handle stays valid until closed, even when its key
// is deleted meanwhile (operations on it then fail with kErrorKeyDeleted).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rdprobe::host {

using RegistryKey = std::uintptr_t;

// The predefined root that everything of the utility lives under.
inline constexpr RegistryKey kLocalMachine = 0x80000002u;

// Value types.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

// Access rights asked for on open and create.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeySetValue = 0x0002;
inline constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyReadSetCreate = 0x2001F;  // KEY_READ | set value | create
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;

enum class Disposition : std::uint32_t { CreatedNewKey = 1, OpenedExistingKey = 2 };

class Registry {
  public:
    virtual ~Registry() = default;

    // Opens `subKey` (a path of names separated by '\', empty for `parent` itself) below
    // `parent`; kErrorFileNotFound when a key of the path does not exist.
    virtual std::uint32_t OpenKey(RegistryKey parent, std::string_view subKey,
                                  std::uint32_t access, RegistryKey& key) = 0;

    // Opens `subKey`, creating every missing key of the path (non-volatile, no class, default
    // security); `disposition` tells whether the last key was new. Creating needs
    // kKeyCreateSubKey on `parent`.
    virtual std::uint32_t CreateKey(RegistryKey parent, std::string_view subKey,
                                    std::uint32_t access, RegistryKey& key,
                                    Disposition& disposition) = 0;

    // Stores exactly `data` with `type` under `name` (empty: the key's default value),
    // replacing any value of that name. Needs kKeySetValue on the key.
    virtual std::uint32_t SetValue(RegistryKey key, std::string_view name, std::uint32_t type,
                                   std::span<const std::uint8_t> data) = 0;

    // The type and exact bytes of the value `name`; kErrorFileNotFound when there is none.
    // Needs kKeyQueryValue on the key.
    virtual std::uint32_t QueryValue(RegistryKey key, std::string_view name, std::uint32_t& type,
                                     std::vector<std::uint8_t>& data) = 0;

    virtual std::uint32_t DeleteValue(RegistryKey key, std::string_view name) = 0;

    // Deletes the key `subKey` below `key`. A key that still has subkeys is not deleted:
    // kErrorAccessDenied, as on the Windows NT family.
    virtual std::uint32_t DeleteKey(RegistryKey key, std::string_view subKey) = 0;

    // Deletes `subKey` below `key` with all its subkeys and values.
    virtual std::uint32_t DeleteTree(RegistryKey key, std::string_view subKey) = 0;

    // Writes the key's changes to permanent storage before returning.
    virtual std::uint32_t FlushKey(RegistryKey key) = 0;

    virtual std::uint32_t CloseKey(RegistryKey key) = 0;
};

}  // namespace rdprobe::host
