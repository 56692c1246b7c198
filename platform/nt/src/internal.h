// The hosted kernel's private bookkeeping, shared by its source files.
#pragma once

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "nt/hosted/kernel.h"
#include "nt/wdm.h"

// Per-device bookkeeping kept beside each device object.
struct DEVOBJ_EXTENSION {
    DEVICE_OBJECT* AttachedTo = nullptr;  // the device below, when attached
    bool IsPhysical = false;              // reported by a bus driver (bottom of a PnP stack)
    std::string InstancePath;
    SIZE_T ExtensionSize = 0;
    int OpenCount = 0;                    // files open on this device (guarded by the I/O lock)
    DEVICE_POWER_STATE DevicePower = PowerDeviceD0;
    SYSTEM_POWER_STATE SystemPower = PowerSystemWorking;
    std::string Name;
};

enum class IrpState {
    Allocated,   // with its creator, never sent
    Dispatched,  // given to a driver with IoCallDriver, not completed
    Completing,  // IoCompleteRequest is walking its stack
    Owned,       // a completion routine took it back (STATUS_MORE_PROCESSING_REQUIRED)
    Completed,   // completion reached the top and nothing freed it
    Freed
};

using IrpFinalizer = void (*)(PIRP irp, void* context);

struct IRP_HOSTED {
    std::atomic<IrpState> State{IrpState::Allocated};
    PDRIVER_OBJECT Owner = nullptr;  // driver whose context allocated it; null = the kernel
    bool Threaded = false;           // built request: the kernel finishes and frees it
    ULONG OutputLength = 0;          // room in UserBuffer for a buffered copy-back
    IrpFinalizer Finalizer = nullptr;  // extra final step for hosted clients
    void* FinalizerContext = nullptr;
    // The driver each stack location was dispatched to, so completion can name the driver
    // above without touching a device that may have been deleted meanwhile.
    std::vector<PDRIVER_OBJECT> LocationDriver;
};

namespace nt::internal {

// Reports a verifier fault with a printf-style message.
void Fault(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The driver in whose context the current thread runs (null: the kernel or a client).
PDRIVER_OBJECT CurrentDriver();
class DriverScope {
public:
    explicit DriverScope(PDRIVER_OBJECT driver);
    ~DriverScope();
    DriverScope(const DriverScope&) = delete;
    DriverScope& operator=(const DriverScope&) = delete;

private:
    PDRIVER_OBJECT previous_;
};

// Guards the object tables (devices, drivers, requests, interfaces).
std::recursive_mutex& ObjectLock();

// Injected faults: each returns true when the operation must fail now.
bool TakePoolFault(ULONG tag);
bool TakeDeviceCreationFault(NTSTATUS* status);
bool TakeAttachFault();
bool TakeIrpAllocationFault();
bool TakePowerRequestFault();

// Clock, in 100-ns units since start.
void SetTickLength(ULONG tickMs);
LONGLONG Now();
ULONG TickLength();
// Turns a wait time-out (relative if negative, absolute if positive) into an absolute time,
// rounded up to whole ticks as the platform's timer does.
LONGLONG Deadline(LONGLONG timeout);

// Per-thread state checks.
int HeldSpinLocks();
bool HoldsSpinLock(const KSPIN_LOCK* lock);
void ResetThreadState();

// Object tables, used by the leak checks and the device-deletion checks.
void TrackDevice(PDEVICE_OBJECT device);
void UntrackDevice(PDEVICE_OBJECT device);
void TrackIrp(PIRP irp);
void UntrackIrp(PIRP irp);  // moves it to the freed quarantine
bool IrpIsLive(PIRP irp);
bool IrpIsQuarantined(PIRP irp);
// Whether the current thread is inside a dispatch routine for the request.
bool DispatchingOnThisThread(PIRP irp);
// Checks done when a device is deleted: requests pending on it, queued work items inside its
// extension, and, for a driver's last device, its pool blocks and requests.
void CheckDeviceDeletion(PDEVICE_OBJECT device, bool lastOfDriver);
void CheckDriverLeaks(PDRIVER_OBJECT driver, const char* when);
bool WorkItemQueuedWithin(const void* begin, SIZE_T length);
void RemoveInterfacesOf(PDEVICE_OBJECT physicalDevice);
void DisableInterfacesOf(PDEVICE_OBJECT physicalDevice);
// The physical device of an enabled interface; null when unknown or disabled.
PDEVICE_OBJECT InterfaceDevice(const std::u16string& symbolicLink);
void DriverMessages(PDRIVER_OBJECT driver, std::string* serviceName, std::string* text,
                    NTSTATUS code);

// Pool: a tag as its four characters; the blocks of a driver (or all, for null) reported as
// faults, returning how many tags were reported.
std::string TagText(ULONG tag);
int ReportPool(PDRIVER_OBJECT driver, const char* when);
void ResetPool();

// Lifecycle of the parts.
void StartWorkQueue();
void StopWorkQueue();
int ReportLeaksAtStop();
void ResetObjectTables();
void ResetEventLog();
void ResetInterfaces();
void UnloadAllDrivers();

// Builds a request that the kernel finishes itself (status block, event, free), with
// `stackSize` locations and the next location set to the given major function.
PIRP BuildThreadedRequest(CCHAR stackSize, UCHAR majorFunction, PKEVENT event,
                          PIO_STATUS_BLOCK ioStatus);

}  // namespace nt::internal
