// The registry as a tree in memory, behind the host's Registry interface, with the platform's
// semantics: names match without regard to case and keep the case they were created with;
// handles are counted and checked; a key with subkeys is not deleted by DeleteKey; a handle
// to a deleted key fails with kErrorKeyDeleted; setting a value needs kKeySetValue and
// creating a key needs kKeyCreateSubKey on its parent.
//
// The memory host uses it as it is; the posix host stores it in a file after each change
// (Changed) and loads it at start. Single-threaded, as the utility is.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpl/host/registry.h"

namespace platform::registry {

struct RegistryValue {
    std::string name;  // as created
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

struct RegistryNode {
    std::string name;  // as created
    // Both keyed by the lower-case name, so they list in the platform's order.
    std::map<std::string, std::shared_ptr<RegistryNode>> subkeys;
    std::map<std::string, RegistryValue> values;
    bool deleted = false;
};

// The lower-case form names are matched by.
std::string FoldName(std::string_view name);
// The names of a '\'-separated path; empty components are dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);

class TreeRegistry : public rdprobe::host::Registry {
  public:
    TreeRegistry();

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

    // HKEY_LOCAL_MACHINE.
    const RegistryNode& Root() const { return *root_; }
    RegistryNode& MutableRoot() { return *root_; }
    // The key at `path` below HKEY_LOCAL_MACHINE, or null.
    const RegistryNode* Find(std::string_view path) const;
    // The value `name` of the key at `path`, or nothing.
    std::optional<RegistryValue> Value(std::string_view path, std::string_view name) const;
    // Handles currently open (the roots not counted).
    std::size_t OpenHandles() const { return handles_.size(); }
    // Flushes so far, per key path as folded.
    int Flushes(std::string_view path) const;

  protected:
    // Called after every change and after every flush; adapters that keep the tree elsewhere
    // store it here. Returns false when it could not be stored.
    virtual bool Changed() { return true; }

  private:
    struct Handle {
        std::shared_ptr<RegistryNode> node;
        std::uint32_t access = 0;
        std::string path;  // folded, for the flush record
    };
    const Handle* Lookup(rdprobe::host::RegistryKey key) const;
    std::uint32_t Resolve(rdprobe::host::RegistryKey parent, std::string_view subKey,
                          std::shared_ptr<RegistryNode>& node, std::string& path) const;
    rdprobe::host::RegistryKey AddHandle(std::shared_ptr<RegistryNode> node, std::uint32_t access,
                                         std::string path);
    std::uint32_t RemoveChild(rdprobe::host::RegistryKey key, std::string_view subKey,
                              bool withSubkeys);
    std::uint32_t Store();

    std::shared_ptr<RegistryNode> root_;
    std::map<rdprobe::host::RegistryKey, Handle> handles_;
    std::map<std::string, int> flushes_;
    rdprobe::host::RegistryKey nextHandle_ = 0x100;
};

}  // namespace platform::registry
