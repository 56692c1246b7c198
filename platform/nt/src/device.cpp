// Device objects: creation with a zero-filled extension, deletion with the verifier's checks,
// attachment into stacks.
#include <cstdlib>

#include "internal.h"
#include "nt/hosted/pnp.h"

using namespace nt::internal;

// Allocates the device and its extension, with the extension zero-filled by calloc. The name is
// read from Length, so it needs no terminator. The new device is pushed at the head of the
// driver's list under ObjectLock. It stays flagged DO_DEVICE_INITIALIZING for its driver to clear.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize,
                        PUNICODE_STRING deviceName, DEVICE_TYPE deviceType,
                        ULONG deviceCharacteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* deviceObject) {
    *deviceObject = nullptr;
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) Fault("IoCreateDevice above PASSIVE_LEVEL");
    NTSTATUS injected;
    // An injected failure returns before anything is allocated, so there is nothing to undo.
    if (TakeDeviceCreationFault(&injected)) return injected;
    auto* device = new DEVICE_OBJECT{};
    device->Type = IO_TYPE_DEVICE;
    device->Size = sizeof(DEVICE_OBJECT);
    device->DriverObject = driverObject;
    device->DeviceType = deviceType;
    device->Characteristics = deviceCharacteristics;
    device->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0);
    // A lone device needs one stack location; attaching raises it.
    device->StackSize = 1;
    device->DeviceExtension =
        deviceExtensionSize == 0 ? nullptr : std::calloc(1, deviceExtensionSize);
    device->DeviceObjectExtension = new DEVOBJ_EXTENSION{};
    device->DeviceObjectExtension->ExtensionSize = deviceExtensionSize;
    if (deviceName != nullptr && deviceName->Buffer != nullptr) {
        device->DeviceObjectExtension->Name = nt::hosted::Narrow(
            std::u16string(deviceName->Buffer, deviceName->Length / sizeof(WCHAR)));
    }
    {
        std::lock_guard lock(ObjectLock());
        device->NextDevice = driverObject->DeviceObject;
        driverObject->DeviceObject = device;
    }
    TrackDevice(device);
    *deviceObject = device;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT deviceObject) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) Fault("IoDeleteDevice above PASSIVE_LEVEL");
    DEVOBJ_EXTENSION* ext = deviceObject->DeviceObjectExtension;
    if (deviceObject->AttachedDevice != nullptr) {
        Fault("device %p deleted while device %p is attached above it", (void*)deviceObject,
              (void*)deviceObject->AttachedDevice);
    }
    if (ext->AttachedTo != nullptr) {
        Fault("device %p deleted while still attached to device %p", (void*)deviceObject,
              (void*)ext->AttachedTo);
    }
    bool last;
    {
        std::lock_guard lock(ObjectLock());
        PDRIVER_OBJECT driver = deviceObject->DriverObject;
        // Walking a pointer to each link unlinks the head and a middle entry in the same way.
        for (PDEVICE_OBJECT* link = &driver->DeviceObject; *link != nullptr;
             link = &(*link)->NextDevice) {
            if (*link == deviceObject) {
                *link = deviceObject->NextDevice;
                break;
            }
        }
        // last is true when the driver has no devices left; it is passed to the deletion check.
        last = driver->DeviceObject == nullptr;
    }
    if (ext->IsPhysical) RemoveInterfacesOf(deviceObject);
    CheckDeviceDeletion(deviceObject, last);
    UntrackDevice(deviceObject);
    // Freed with free because IoCreateDevice allocated it with calloc.
    std::free(deviceObject->DeviceExtension);
    delete ext;
    delete deviceObject;
}

// Walks to the current top, so sourceDevice goes above whatever is already attached, and returns
// that device as the one below it. StackSize becomes one more than the device below; for example,
// 2 becomes 3. An injected fault returns null and changes nothing.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT sourceDevice,
                                           PDEVICE_OBJECT targetDevice) {
    if (TakeAttachFault()) return nullptr;
    std::lock_guard lock(ObjectLock());
    PDEVICE_OBJECT top = targetDevice;
    while (top->AttachedDevice != nullptr) top = top->AttachedDevice;
    top->AttachedDevice = sourceDevice;
    sourceDevice->DeviceObjectExtension->AttachedTo = top;
    sourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    return top;
}

// targetDevice is the lower device; both links between it and the device above are cleared
// together under ObjectLock.
void IoDetachDevice(PDEVICE_OBJECT targetDevice) {
    std::lock_guard lock(ObjectLock());
    PDEVICE_OBJECT above = targetDevice->AttachedDevice;
    if (above == nullptr) {
        Fault("IoDetachDevice on device %p, which has nothing attached", (void*)targetDevice);
        return;
    }
    above->DeviceObjectExtension->AttachedTo = nullptr;
    targetDevice->AttachedDevice = nullptr;
}

namespace nt::hosted {

void ReportPhysicalDevice(PDEVICE_OBJECT physicalDevice, const std::string& instancePath) {
    physicalDevice->DeviceObjectExtension->IsPhysical = true;
    physicalDevice->DeviceObjectExtension->InstancePath = instancePath;
    // A reported physical device is ready for use at once, so its initializing flag is cleared
    // here.
    physicalDevice->Flags &= ~DO_DEVICE_INITIALIZING;
}

PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device) {
    std::lock_guard lock(ObjectLock());
    while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
    return device;
}

PDEVICE_OBJECT LowerDevice(PDEVICE_OBJECT device) {
    std::lock_guard lock(ObjectLock());
    return device->DeviceObjectExtension->AttachedTo;
}

DEVICE_POWER_STATE ReportedDevicePowerState(PDEVICE_OBJECT device) {
    return device->DeviceObjectExtension->DevicePower;
}

}  // namespace nt::hosted
