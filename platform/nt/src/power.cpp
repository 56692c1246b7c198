// Power manager calls made by drivers.
#include "internal.h"
#include "nt/hosted/pnp.h"

using namespace nt::internal;

namespace {

// Carries out the power calls that drivers make. PoCallDriver forwards to IoCallDriver,
// PoStartNextPowerIrp only checks its request, and PoSetPowerState swaps the recorded state under
// ObjectLock. PoRequestPowerIrp builds a device power request, sends it to the top of the stack
// and reports the outcome through the caller's callback. A PowerRequestContext carries the
// caller's arguments to PowerRequestDone, which deletes it together with the request.
struct PowerRequestContext {
    PDEVICE_OBJECT target;
    UCHAR minor;
    POWER_STATE state;
    PREQUEST_POWER_COMPLETE completion;
    PVOID context;
};

// Runs the callback in the target driver's context, then frees context and request;
// STATUS_MORE_PROCESSING_REQUIRED stops completion from going on with the freed request.
NTSTATUS PowerRequestDone(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* request = static_cast<PowerRequestContext*>(context);
    // Copied because the request is freed right after the callback.
    IO_STATUS_BLOCK ioStatus = irp->IoStatus;
    if (request->completion != nullptr) {
        DriverScope scope(request->target->DriverObject);
        request->completion(request->target, request->minor, request->state, request->context,
                            &ioStatus);
    }
    delete request;
    IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) {
    return IoCallDriver(deviceObject, irp);
}

// Only verifies; it starts no further request.
void PoStartNextPowerIrp(PIRP irp) {
    if (irp->CurrentLocation < 1 || irp->CurrentLocation > irp->StackCount ||
        IoGetCurrentIrpStackLocation(irp)->MajorFunction != IRP_MJ_POWER) {
        Fault("PoStartNextPowerIrp on request %p, which is not a power request at this level",
              (void*)irp);
    }
}

POWER_STATE PoSetPowerState(PDEVICE_OBJECT deviceObject, POWER_STATE_TYPE type,
                            POWER_STATE state) {
    DEVOBJ_EXTENSION* ext = deviceObject->DeviceObjectExtension;
    // Returns the state held before the change.
    POWER_STATE previous{};
    std::lock_guard lock(ObjectLock());
    if (type == DevicePowerState) {
        previous.DeviceState = ext->DevicePower;
        ext->DevicePower = state.DeviceState;
    } else {
        previous.SystemState = ext->SystemPower;
        ext->SystemPower = state.SystemState;
    }
    return previous;
}

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT physicalDevice, UCHAR minorFunction,
                           POWER_STATE powerState, PREQUEST_POWER_COMPLETE completionFunction,
                           PVOID context, PIRP* irpOut) {
    // Cleared first, so every failure path leaves it null.
    if (irpOut != nullptr) *irpOut = nullptr;
    if (minorFunction != IRP_MN_SET_POWER && minorFunction != IRP_MN_QUERY_POWER &&
        minorFunction != IRP_MN_WAIT_WAKE) {
        return STATUS_INVALID_PARAMETER;
    }
    if (TakePowerRequestFault()) return STATUS_INSUFFICIENT_RESOURCES;
    PDEVICE_OBJECT top = nt::hosted::TopOfStack(physicalDevice);
    PIRP irp;
    {
        // The request belongs to the power manager, not to the driver that asked for it.
        DriverScope scope(nullptr);
        // The extra location becomes the current one after IoSetNextIrpStackLocation, so the top
        // driver receives the next one.
        irp = IoAllocateIrp(static_cast<CCHAR>(top->StackSize + 1), FALSE);
    }
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    // A request nobody handles completes with this status.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IoSetNextIrpStackLocation(irp);
    IoGetCurrentIrpStackLocation(irp)->DeviceObject = physicalDevice;
    auto* request = new PowerRequestContext{physicalDevice, minorFunction, powerState,
                                            completionFunction, context};
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minorFunction;
    next->Parameters.Power.Type = DevicePowerState;
    next->Parameters.Power.State = powerState;
    // Set for success, error and cancel alike, so the context is always freed.
    IoSetCompletionRoutine(irp, PowerRequestDone, request, TRUE, TRUE, TRUE);
    if (irpOut != nullptr) *irpOut = irp;
    PoCallDriver(top, irp);
    // STATUS_PENDING once the request is sent, whatever the stack does; the result reaches the
    // caller only through the callback.
    return STATUS_PENDING;
}
