// Hosted Plug and Play and power manager: loads driver modules, keeps the physical devices
// that bus drivers report, and sends Plug and Play and power requests one at a time at passive
// level, as the platform does.
#pragma once

#include <string>
#include <vector>

#include "nt/io.h"

namespace nt::hosted {

// Loads a driver module (a shared object exporting DriverEntry and optionally
// DriverMessageTable) and calls its entry. Null on failure, with *status set.
PDRIVER_OBJECT LoadDriverModule(const std::string& path, const std::string& serviceName,
                                NTSTATUS* status);
// Creates a driver from an entry point linked into the caller (port drivers, test drivers).
PDRIVER_OBJECT LoadBuiltinDriver(const std::string& serviceName, PDRIVER_INITIALIZE entry,
                                 const MESSAGE_TABLE_ENTRY* messageTable, NTSTATUS* status);
// Calls the unload routine and releases the driver; its devices must be gone.
void UnloadDriver(PDRIVER_OBJECT driver);

// Marks a device created by a bus driver as a physical device object (the bottom of a Plug
// and Play stack) with an instance path such as "SERENUM\\OXL3\\1".
void ReportPhysicalDevice(PDEVICE_OBJECT physicalDevice, const std::string& instancePath);

// Calls the function driver's add-device routine for the physical device.
NTSTATUS AddDevice(PDRIVER_OBJECT functionDriver, PDEVICE_OBJECT physicalDevice);

// Sends a Plug and Play request to the top of the physical device's stack and waits for it.
NTSTATUS SendPnp(PDEVICE_OBJECT physicalDevice, UCHAR minorFunction);
inline NTSTATUS StartDevice(PDEVICE_OBJECT pdo) { return SendPnp(pdo, IRP_MN_START_DEVICE); }
inline NTSTATUS QueryStopDevice(PDEVICE_OBJECT pdo) { return SendPnp(pdo, IRP_MN_QUERY_STOP_DEVICE); }
inline NTSTATUS StopDevice(PDEVICE_OBJECT pdo) { return SendPnp(pdo, IRP_MN_STOP_DEVICE); }
inline NTSTATUS CancelStopDevice(PDEVICE_OBJECT pdo) { return SendPnp(pdo, IRP_MN_CANCEL_STOP_DEVICE); }
inline NTSTATUS QueryRemoveDevice(PDEVICE_OBJECT pdo) { return SendPnp(pdo, IRP_MN_QUERY_REMOVE_DEVICE); }
inline NTSTATUS CancelRemoveDevice(PDEVICE_OBJECT pdo) { return SendPnp(pdo, IRP_MN_CANCEL_REMOVE_DEVICE); }
inline NTSTATUS SurpriseRemoveDevice(PDEVICE_OBJECT pdo) { return SendPnp(pdo, IRP_MN_SURPRISE_REMOVAL); }
// Sends the remove request. The function driver deletes its device; the physical device stays
// with its bus driver.
inline NTSTATUS RemoveDevice(PDEVICE_OBJECT pdo) { return SendPnp(pdo, IRP_MN_REMOVE_DEVICE); }

// Sends a system set-power (or query-power) request to the stack and waits for it.
NTSTATUS SetSystemPower(PDEVICE_OBJECT physicalDevice, SYSTEM_POWER_STATE state);
NTSTATUS QuerySystemPower(PDEVICE_OBJECT physicalDevice, SYSTEM_POWER_STATE state);
// The device power state last reported with PoSetPowerState.
DEVICE_POWER_STATE ReportedDevicePowerState(PDEVICE_OBJECT device);

// Symbolic names of the enabled interfaces of a class, as a client would enumerate them.
std::vector<std::u16string> EnabledInterfaces(const GUID& interfaceClass);
// The enabled interfaces of a class that one physical device's stack registered, as a client
// that knows its device instance finds its own among several of a kind.
std::vector<std::u16string> EnabledInterfaces(const GUID& interfaceClass,
                                              PDEVICE_OBJECT physicalDevice);
// Whether a registered interface is enabled; false for an unknown name.
bool InterfaceEnabled(const std::u16string& symbolicLink);

// The device at the top of the stack that contains the device.
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device);
// The device this one is attached to (null at the bottom of a stack).
PDEVICE_OBJECT LowerDevice(PDEVICE_OBJECT device);

std::string Narrow(const std::u16string& text);
std::u16string Widen(const std::string& text);

}  // namespace nt::hosted
