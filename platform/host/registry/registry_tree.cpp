/*
 * Keeps the registry as a tree of shared nodes rooted at HKEY_LOCAL_MACHINE and serves the host's
 * Registry calls on it through numbered handles. An open or create resolves a path from a handle
 * one case-folded name at a time, then records a Handle holding the node, the requested access and
 * the folded path. Later calls look the handle up, check that its node is not deleted and that its
 * access allows the call, and then act on the node. Successful changes end in Store, which asks
 * Changed to save the tree and reports kErrorAccessDenied if it cannot. Deleting a key marks its
 * whole subtree, so handles still open on it fail from then on.
 */
#include "platform/host/registry/registry_tree.h"

#include <utility>

#include "cpl/host/error_codes.h"

namespace platform::registry {

using rdprobe::host::Disposition;
using rdprobe::host::RegistryKey;
namespace host = rdprobe::host;

// Folds only ASCII A to Z and keeps every other byte, so only ASCII letters match without regard
// to case.
std::string FoldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // Runs until start passes the end, so a last name without a trailing separator is still taken.
    // For example, "\a\\b\" gives {"a", "b"}, and an empty path gives no names.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        if (end > start) names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

namespace {

std::string JoinPath(const std::string& base, const std::string& name) {
    return base.empty() ? FoldName(name) : base + "\\" + FoldName(name);
}

}  // namespace

TreeRegistry::TreeRegistry() : root_(std::make_shared<RegistryNode>()) {
    root_->name = "HKEY_LOCAL_MACHINE";
}

const TreeRegistry::Handle* TreeRegistry::Lookup(RegistryKey key) const {
    // HKEY_LOCAL_MACHINE is never stored in handles_. It maps to an empty Handle with a null node,
    // no access and an empty path, so callers use root_ for it and must not dereference its node.
    static const Handle rootHandle{};
    if (key == host::kLocalMachine) return &rootHandle;
    const auto found = handles_.find(key);
    return found == handles_.end() ? nullptr : &found->second;
}

std::uint32_t TreeRegistry::Resolve(RegistryKey parent, std::string_view subKey,
                                    std::shared_ptr<RegistryNode>& node, std::string& path) const {
    const Handle* handle = Lookup(parent);
    if (handle == nullptr) return host::kErrorInvalidHandle;
    // Only the starting node is checked for deletion. A deleted key is unlinked from its parent,
    // so no deleted node can be reached by walking down from a live one.
    node = parent == host::kLocalMachine ? root_ : handle->node;
    path = handle->path;
    if (node->deleted) return host::kErrorKeyDeleted;
    for (const std::string& name : SplitKeyPath(subKey)) {
        const auto child = node->subkeys.find(FoldName(name));
        // When a name is missing, node and path are left at the last key found; callers use them
        // only on success.
        if (child == node->subkeys.end()) return host::kErrorFileNotFound;
        node = child->second;
        path = JoinPath(path, name);
    }
    return host::kErrorSuccess;
}

RegistryKey TreeRegistry::AddHandle(std::shared_ptr<RegistryNode> node, std::uint32_t access,
                                    std::string path) {
    // Handles start at 0x100 and step by 4, so the first three are 0x100, 0x104 and 0x108. A
    // closed number is not reused.
    const RegistryKey key = nextHandle_;
    nextHandle_ += 4;
    handles_[key] = Handle{std::move(node), access, std::move(path)};
    return key;
}

std::uint32_t TreeRegistry::Store() {
    // Turns a failed save into kErrorAccessDenied; the change already made to the tree stays in
    // memory.
    return Changed() ? host::kErrorSuccess : host::kErrorAccessDenied;
}

std::uint32_t TreeRegistry::OpenKey(RegistryKey parent, std::string_view subKey,
                                    std::uint32_t access, RegistryKey& key) {
    // key is zeroed first, so a failing call leaves 0 in it and not an earlier handle.
    key = 0;
    std::shared_ptr<RegistryNode> node;
    std::string path;
    const std::uint32_t error = Resolve(parent, subKey, node, path);
    if (error != host::kErrorSuccess) return error;
    key = AddHandle(std::move(node), access, std::move(path));
    return host::kErrorSuccess;
}

std::uint32_t TreeRegistry::CreateKey(RegistryKey parent, std::string_view subKey,
                                      std::uint32_t access, RegistryKey& key,
                                      Disposition& disposition) {
    key = 0;
    const Handle* handle = Lookup(parent);
    if (handle == nullptr) return host::kErrorInvalidHandle;
    std::shared_ptr<RegistryNode> node = parent == host::kLocalMachine ? root_ : handle->node;
    std::string path = handle->path;
    if (node->deleted) return host::kErrorKeyDeleted;
    const std::vector<std::string> names = SplitKeyPath(subKey);
    if (names.empty()) return host::kErrorInvalidParameter;
    // Creating anything below a handle needs the right to create subkeys on it.
    const RegistryNode* probe = node.get();
    for (const std::string& name : names) {
        const auto child = probe->subkeys.find(FoldName(name));
        if (child == probe->subkeys.end()) {
            if (parent != host::kLocalMachine && (handle->access & host::kKeyCreateSubKey) == 0) {
                return host::kErrorAccessDenied;
            }
            break;
        }
        probe = child->second.get();
    }
    bool created = false;
    // Once one name is missing, every later one is new too. So created, as left by the last name,
    // is true exactly when anything was made.
    for (const std::string& name : names) {
        auto& slot = node->subkeys[FoldName(name)];
        created = slot == nullptr;
        if (created) {
            slot = std::make_shared<RegistryNode>();
            slot->name = name;
        }
        node = slot;
        path = JoinPath(path, name);
    }
    disposition = created ? Disposition::CreatedNewKey : Disposition::OpenedExistingKey;
    key = AddHandle(std::move(node), access, std::move(path));
    // Only a creation is stored. If storing fails, the handle stays open and key is still set.
    return created ? Store() : host::kErrorSuccess;
}

std::uint32_t TreeRegistry::SetValue(RegistryKey key, std::string_view name, std::uint32_t type,
                                     std::span<const std::uint8_t> data) {
    const Handle* handle = Lookup(key);
    // Values cannot be set on HKEY_LOCAL_MACHINE itself, whose Handle has no node; QueryValue and
    // DeleteValue refuse it the same way.
    if (handle == nullptr || key == host::kLocalMachine) return host::kErrorInvalidHandle;
    if (handle->node->deleted) return host::kErrorKeyDeleted;
    if ((handle->access & host::kKeySetValue) == 0) return host::kErrorAccessDenied;
    // The map key is folded but the value keeps the name as given, so setting "Path" over "PATH"
    // replaces the value and takes the new case.
    handle->node->values[FoldName(name)] =
        RegistryValue{std::string(name), type, std::vector<std::uint8_t>(data.begin(), data.end())};
    return Store();
}

std::uint32_t TreeRegistry::QueryValue(RegistryKey key, std::string_view name, std::uint32_t& type,
                                       std::vector<std::uint8_t>& data) {
    const Handle* handle = Lookup(key);
    if (handle == nullptr || key == host::kLocalMachine) return host::kErrorInvalidHandle;
    if (handle->node->deleted) return host::kErrorKeyDeleted;
    if ((handle->access & host::kKeyQueryValue) == 0) return host::kErrorAccessDenied;
    const auto found = handle->node->values.find(FoldName(name));
    if (found == handle->node->values.end()) return host::kErrorFileNotFound;
    type = found->second.type;
    // type and data are written only on success and keep their old contents on any error.
    data = found->second.data;
    return host::kErrorSuccess;
}

std::uint32_t TreeRegistry::DeleteValue(RegistryKey key, std::string_view name) {
    const Handle* handle = Lookup(key);
    if (handle == nullptr || key == host::kLocalMachine) return host::kErrorInvalidHandle;
    if (handle->node->deleted) return host::kErrorKeyDeleted;
    if ((handle->access & host::kKeySetValue) == 0) return host::kErrorAccessDenied;
    if (handle->node->values.erase(FoldName(name)) == 0) return host::kErrorFileNotFound;
    return Store();
}

namespace {

// Marks the whole subtree, because handles may still hold any node in it through their shared
// pointers.
void MarkDeleted(RegistryNode& node) {
    node.deleted = true;
    for (auto& [name, child] : node.subkeys) MarkDeleted(*child);
}

}  // namespace

std::uint32_t TreeRegistry::RemoveChild(RegistryKey key, std::string_view subKey,
                                        bool withSubkeys) {
    const std::vector<std::string> names = SplitKeyPath(subKey);
    if (names.empty()) return host::kErrorInvalidParameter;
    std::shared_ptr<RegistryNode> parent;
    std::string path;
    std::string parentPath;
    // Joins all but the last name, so for "a\b\c" the parent resolved is "a\b\". SplitKeyPath
    // drops the trailing separator.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) parentPath += names[i] + "\\";
    const std::uint32_t error = Resolve(key, parentPath, parent, path);
    if (error != host::kErrorSuccess) return error;
    const auto child = parent->subkeys.find(FoldName(names.back()));
    if (child == parent->subkeys.end()) return host::kErrorFileNotFound;
    // DeleteKey refuses a key that has subkeys with kErrorAccessDenied, leaving the tree
    // unchanged.
    if (!withSubkeys && !child->second->subkeys.empty()) return host::kErrorAccessDenied;
    MarkDeleted(*child->second);
    // Erasing after marking keeps the node alive for any open handles, which now fail with
    // kErrorKeyDeleted.
    parent->subkeys.erase(child);
    return Store();
}

std::uint32_t TreeRegistry::DeleteKey(RegistryKey key, std::string_view subKey) {
    return RemoveChild(key, subKey, false);
}

std::uint32_t TreeRegistry::DeleteTree(RegistryKey key, std::string_view subKey) {
    return RemoveChild(key, subKey, true);
}

std::uint32_t TreeRegistry::FlushKey(RegistryKey key) {
    const Handle* handle = Lookup(key);
    if (handle == nullptr) return host::kErrorInvalidHandle;
    // The root has a null node, so the deleted check is skipped for it; its flushes are counted
    // under the empty path.
    if (key != host::kLocalMachine && handle->node->deleted) return host::kErrorKeyDeleted;
    ++flushes_[handle->path];
    return Store();
}

std::uint32_t TreeRegistry::CloseKey(RegistryKey key) {
    if (key == host::kLocalMachine) return host::kErrorSuccess;
    // Closing the same number twice fails, since the first close removed it. Closing
    // HKEY_LOCAL_MACHINE always succeeds.
    return handles_.erase(key) == 1 ? host::kErrorSuccess : host::kErrorInvalidHandle;
}

const RegistryNode* TreeRegistry::Find(std::string_view path) const {
    // Walks down from root_ without handles or access checks; an empty path gives the root.
    const RegistryNode* node = root_.get();
    for (const std::string& name : SplitKeyPath(path)) {
        const auto child = node->subkeys.find(FoldName(name));
        if (child == node->subkeys.end()) return nullptr;
        node = child->second.get();
    }
    return node;
}

std::optional<RegistryValue> TreeRegistry::Value(std::string_view path,
                                                 std::string_view name) const {
    const RegistryNode* node = Find(path);
    if (node == nullptr) return std::nullopt;
    const auto value = node->values.find(FoldName(name));
    if (value == node->values.end()) return std::nullopt;
    return value->second;
}

int TreeRegistry::Flushes(std::string_view path) const {
    std::string folded;
    for (const std::string& name : SplitKeyPath(path)) folded = JoinPath(folded, name);
    const auto found = flushes_.find(folded);
    return found == flushes_.end() ? 0 : found->second;
}

}  // namespace platform::registry
