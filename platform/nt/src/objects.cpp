// Tables of live devices and requests, the freed-request quarantine and the leak checks.
#include <deque>
#include <set>
#include <unordered_map>

#include "internal.h"

namespace nt::internal {
namespace {

// Records every live device and request so the verifier can name those a driver leaves behind or
// deletes too early. A freed request goes to a bounded quarantine instead of being destroyed, and
// only the oldest entry past the limit is really freed. Every table is guarded by ObjectLock.
// ResetObjectTables frees whatever remains, pool included, without reporting it.
std::set<PDEVICE_OBJECT> gDevices;
// Only the presence of a key matters; TrackIrp always stores true.
std::unordered_map<PIRP, bool> gIrps;  // live requests
// Freed requests are kept a while, so that a late completion or free of one is reported
// instead of touching reused memory.
std::deque<PIRP> gQuarantine;
// With 4096 entries, the 4097th freed request destroys the oldest, so a pointer freed more than
// 4096 frees ago is no longer recognized.
constexpr size_t kQuarantineSize = 4096;

void DestroyIrp(PIRP irp) {
    delete irp->Hosted;
    delete[] irp->StackLocations;
    delete irp;
}

}  // namespace

void TrackDevice(PDEVICE_OBJECT device) {
    std::lock_guard lock(ObjectLock());
    gDevices.insert(device);
}

void UntrackDevice(PDEVICE_OBJECT device) {
    std::lock_guard lock(ObjectLock());
    gDevices.erase(device);
}

void TrackIrp(PIRP irp) {
    std::lock_guard lock(ObjectLock());
    gIrps[irp] = true;
}

// The request stays allocated; from here IrpIsLive returns false and IrpIsQuarantined returns true
// until it ages out.
void UntrackIrp(PIRP irp) {
    std::lock_guard lock(ObjectLock());
    gIrps.erase(irp);
    gQuarantine.push_back(irp);
    if (gQuarantine.size() > kQuarantineSize) {
        DestroyIrp(gQuarantine.front());
        gQuarantine.pop_front();
    }
}

bool IrpIsLive(PIRP irp) {
    std::lock_guard lock(ObjectLock());
    return gIrps.count(irp) != 0;
}

// Linear scan over up to 4096 entries while holding the lock.
bool IrpIsQuarantined(PIRP irp) {
    std::lock_guard lock(ObjectLock());
    for (PIRP freed : gQuarantine) {
        if (freed == irp) return true;
    }
    return false;
}

// ReportPool runs before ObjectLock is taken and uses the pool lock of its own; requests are
// counted by the owner in their hosted state.
void CheckDriverLeaks(PDRIVER_OBJECT driver, const char* when) {
    ReportPool(driver, when);
    std::lock_guard lock(ObjectLock());
    int requests = 0;
    for (const auto& [irp, live] : gIrps) requests += irp->Hosted->Owner == driver;
    if (requests != 0) Fault("%d request(s) still allocated %s", requests, when);
}

void CheckDeviceDeletion(PDEVICE_OBJECT device, bool lastOfDriver) {
    {
        std::lock_guard lock(ObjectLock());
        int pending = 0;
        for (const auto& [irp, live] : gIrps) {
            // Only requests in the Dispatched state count, and the device compared is the one at
            // each request's current stack location.
            if (irp->Hosted->State != IrpState::Dispatched) continue;
            // A driver may delete its device while it handles a request for it (removal).
            if (DispatchingOnThisThread(irp)) continue;
            // A location outside 1..StackCount has no current stack location to read, so the
            // request is skipped.
            if (irp->CurrentLocation < 1 || irp->CurrentLocation > irp->StackCount) continue;
            if (IoGetCurrentIrpStackLocation(irp)->DeviceObject == device) ++pending;
        }
        if (pending != 0) Fault("device %p deleted with %d request(s) pending on it",
                                (void*)device, pending);
    }
    // A queued work item inside the extension would be freed with the device; a zero-size
    // extension has nothing to check.
    if (device->DeviceObjectExtension->ExtensionSize != 0 &&
        WorkItemQueuedWithin(device->DeviceExtension,
                             device->DeviceObjectExtension->ExtensionSize)) {
        Fault("device %p deleted while a work item in its extension is queued", (void*)device);
    }
    // Per-driver leak checks run only when the driver's last device goes.
    if (lastOfDriver) CheckDriverLeaks(device->DriverObject, "when the driver's last device was deleted");
}

// Counts one fault per leftover device, one for all leftover requests together, and one per pool
// tag reported.
int ReportLeaksAtStop() {
    int faults = 0;
    {
        std::lock_guard lock(ObjectLock());
        for (PDEVICE_OBJECT device : gDevices) {
            Fault("device %p of driver %p still exists when the kernel stops", (void*)device,
                  (void*)device->DriverObject);
            ++faults;
        }
        if (!gIrps.empty()) {
            Fault("%zu request(s) still allocated when the kernel stops", gIrps.size());
            ++faults;
        }
    }
    faults += ReportPool(nullptr, "when the kernel stops");
    return faults;
}

void ResetObjectTables() {
    std::lock_guard lock(ObjectLock());
    for (PDEVICE_OBJECT device : gDevices) {
        std::free(device->DeviceExtension);
        delete device->DeviceObjectExtension;
        delete device;
    }
    gDevices.clear();
    for (auto& [irp, live] : gIrps) DestroyIrp(irp);
    gIrps.clear();
    // Quarantined requests are destroyed too, so nothing freed earlier survives a reset.
    for (PIRP irp : gQuarantine) DestroyIrp(irp);
    gQuarantine.clear();
    ResetPool();
}

}  // namespace nt::internal
