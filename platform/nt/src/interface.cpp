// Device interfaces: registered per physical device and class, enabled while the function
// driver serves them; clients find the enabled ones.
#include <cstdio>
#include <cstring>
#include <map>

#include "internal.h"
#include "nt/hosted/pnp.h"

using namespace nt::internal;

namespace {

// There is one record per registered symbolic link name, and each starts disabled. The physical
// device ties it to RemoveInterfacesOf and DisableInterfacesOf.
struct InterfaceRecord {
    PDEVICE_OBJECT physicalDevice;
    GUID interfaceClass;
    bool enabled;
};

std::mutex gInterfaceLock;
// The map is keyed by the full link name, including any reference-string suffix. Iterating it
// yields names in sorted order.
std::map<std::u16string, InterfaceRecord> gInterfaces;

const ULONG kNameTag = MakePoolTag("IoSL");

// Produces the braced lowercase hex form: 38 characters plus the NUL, which fits in 40.
std::string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::u16string ToString(PUNICODE_STRING name) {
    if (name == nullptr || name->Buffer == nullptr) return {};
    // Length counts bytes without a terminator, so dividing by sizeof(WCHAR) gives the number of
    // characters.
    return std::u16string(name->Buffer, name->Length / sizeof(WCHAR));
}

}  // namespace

namespace nt::internal {

void RemoveInterfacesOf(PDEVICE_OBJECT physicalDevice) {
    std::lock_guard lock(gInterfaceLock);
    for (auto it = gInterfaces.begin(); it != gInterfaces.end();) {
        // erase returns the following iterator, so removing an entry does not invalidate the loop.
        it = it->second.physicalDevice == physicalDevice ? gInterfaces.erase(it) : std::next(it);
    }
}

// Unlike RemoveInterfacesOf, the records are kept, so the same link names can be enabled again
// later.
void DisableInterfacesOf(PDEVICE_OBJECT physicalDevice) {
    std::lock_guard lock(gInterfaceLock);
    for (auto& [name, record] : gInterfaces) {
        if (record.physicalDevice == physicalDevice) record.enabled = false;
    }
}

void ResetInterfaces() {
    std::lock_guard lock(gInterfaceLock);
    gInterfaces.clear();
}

// A disabled interface gives null, just as an unknown name does.
PDEVICE_OBJECT InterfaceDevice(const std::u16string& symbolicLink) {
    std::lock_guard lock(gInterfaceLock);
    auto it = gInterfaces.find(symbolicLink);
    if (it == gInterfaces.end() || !it->second.enabled) return nullptr;
    return it->second.physicalDevice;
}

}  // namespace nt::internal

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDeviceObject,
                                   const GUID* interfaceClassGuid,
                                   PUNICODE_STRING referenceString,
                                   PUNICODE_STRING symbolicLinkName) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) Fault("IoRegisterDeviceInterface above PASSIVE_LEVEL");
    DEVOBJ_EXTENSION* ext = physicalDeviceObject->DeviceObjectExtension;
    if (!ext->IsPhysical) return STATUS_INVALID_DEVICE_REQUEST;
    std::string path = ext->InstancePath;
    for (char& c : path) {
        if (c == '\\') c = '#';
    }
    std::string name = "\\??\\" + path + "#" + GuidText(*interfaceClassGuid);
    std::u16string reference = ToString(referenceString);
    // Widen maps each byte to one UTF-16 unit, which keeps ASCII text unchanged.
    std::u16string wide = nt::hosted::Widen(name);
    if (!reference.empty()) wide += u"\\" + reference;
    // The byte count includes the terminator. Length below leaves it out and MaximumLength
    // includes it.
    size_t bytes = (wide.size() + 1) * sizeof(WCHAR);
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kNameTag));
    if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, wide.c_str(), bytes);
    // The name buffer, allocated from paged pool under kNameTag, is handed to the caller through
    // symbolicLinkName.
    symbolicLinkName->Buffer = buffer;
    symbolicLinkName->Length = static_cast<USHORT>(wide.size() * sizeof(WCHAR));
    symbolicLinkName->MaximumLength = static_cast<USHORT>(bytes);
    std::lock_guard lock(gInterfaceLock);
    // The interface is registered disabled. emplace keeps any existing record, so registering the
    // same name again neither resets its state nor replaces its device.
    gInterfaces.emplace(wide, InterfaceRecord{physicalDeviceObject, *interfaceClassGuid, false});
    return STATUS_SUCCESS;
}

// Enabling an enabled interface and disabling a disabled one both succeed: a caller that only
// wants the interface in a given state should not see an error for finding it there.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName, BOOLEAN enable) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) Fault("IoSetDeviceInterfaceState above PASSIVE_LEVEL");
    std::lock_guard lock(gInterfaceLock);
    // The lookup needs an exact match of the whole name, including the reference suffix.
    auto it = gInterfaces.find(ToString(symbolicLinkName));
    if (it == gInterfaces.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    // Any non-zero BOOLEAN enables the interface.
    it->second.enabled = enable != FALSE;
    return STATUS_SUCCESS;
}

namespace nt::hosted {

std::vector<std::u16string> EnabledInterfaces(const GUID& interfaceClass) {
    std::lock_guard lock(gInterfaceLock);
    std::vector<std::u16string> names;
    for (const auto& [name, record] : gInterfaces) {
        if (record.enabled && record.interfaceClass == interfaceClass) names.push_back(name);
    }
    return names;
}

// Works like the overload above, further restricted to interfaces registered for one physical
// device.
std::vector<std::u16string> EnabledInterfaces(const GUID& interfaceClass,
                                              PDEVICE_OBJECT physicalDevice) {
    std::lock_guard lock(gInterfaceLock);
    std::vector<std::u16string> names;
    for (const auto& [name, record] : gInterfaces) {
        if (record.enabled && record.interfaceClass == interfaceClass &&
            record.physicalDevice == physicalDevice) {
            names.push_back(name);
        }
    }
    return names;
}

bool InterfaceEnabled(const std::u16string& symbolicLink) {
    std::lock_guard lock(gInterfaceLock);
    auto it = gInterfaces.find(symbolicLink);
    return it != gInterfaces.end() && it->second.enabled;
}

std::string Narrow(const std::u16string& text) {
    std::string narrow;
    // The conversion is lossy: every unit at or above 0x80 becomes '?'.
    for (char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

std::u16string Widen(const std::string& text) {
    std::u16string wide;
    // Going through unsigned char maps bytes of 0x80 and above to U+0080..U+00FF instead of
    // sign-extending them.
    for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}

}  // namespace nt::hosted
