// The Plug and Play and power manager's side: add-device calls and requests sent to a stack,
// one at a time, at passive level.
#include "internal.h"
#include "nt/hosted/pnp.h"

using namespace nt::internal;

namespace {

std::mutex& PnpLock() {
    static std::mutex lock;
    return lock;
}

// Sends a request built by `prepare` to the top of the stack and waits for it.
template <typename Prepare>
NTSTATUS SendAndWait(PDEVICE_OBJECT physicalDevice, UCHAR major, Prepare prepare) {
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) Fault("Plug and Play request sent above PASSIVE_LEVEL");
    PDEVICE_OBJECT top = nt::hosted::TopOfStack(physicalDevice);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = BuildThreadedRequest(top->StackSize, major, &done, &ioStatus);
    if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    // Requests nobody handles come back with this status, as on the platform.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    prepare(IoGetNextIrpStackLocation(irp));
    if (major == IRP_MJ_POWER) {
        PoCallDriver(top, irp);
    } else {
        IoCallDriver(top, irp);
    }
    // Pending or not, the kernel signals the event when it has finished the request.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return ioStatus.Status;
}

NTSTATUS SendSystemPower(PDEVICE_OBJECT physicalDevice, UCHAR minor, SYSTEM_POWER_STATE state) {
    std::lock_guard lock(PnpLock());
    return SendAndWait(physicalDevice, IRP_MJ_POWER, [&](PIO_STACK_LOCATION next) {
        next->MinorFunction = minor;
        next->Parameters.Power.Type = SystemPowerState;
        next->Parameters.Power.State.SystemState = state;
        next->Parameters.Power.ShutdownType =
            state == PowerSystemWorking ? PowerActionNone
            : state == PowerSystemHibernate ? PowerActionHibernate
            : state >= PowerSystemShutdown ? PowerActionShutdown : PowerActionSleep;
    });
}

}  // namespace

namespace nt::hosted {

NTSTATUS AddDevice(PDRIVER_OBJECT functionDriver, PDEVICE_OBJECT physicalDevice) {
    std::lock_guard lock(PnpLock());
    if (!physicalDevice->DeviceObjectExtension->IsPhysical) return STATUS_INVALID_PARAMETER;
    PDRIVER_ADD_DEVICE addDevice = functionDriver->DriverExtension->AddDevice;
    if (addDevice == nullptr) return STATUS_NOT_SUPPORTED;
    DriverScope scope(functionDriver);
    return addDevice(functionDriver, physicalDevice);
}

NTSTATUS SendPnp(PDEVICE_OBJECT physicalDevice, UCHAR minorFunction) {
    std::lock_guard lock(PnpLock());
    NTSTATUS status = SendAndWait(physicalDevice, IRP_MJ_PNP, [&](PIO_STACK_LOCATION next) {
        next->MinorFunction = minorFunction;
    });
    // A removed device's interfaces are no longer offered to clients, whatever its driver did.
    if (minorFunction == IRP_MN_REMOVE_DEVICE) DisableInterfacesOf(physicalDevice);
    return status;
}

NTSTATUS SetSystemPower(PDEVICE_OBJECT physicalDevice, SYSTEM_POWER_STATE state) {
    return SendSystemPower(physicalDevice, IRP_MN_SET_POWER, state);
}

NTSTATUS QuerySystemPower(PDEVICE_OBJECT physicalDevice, SYSTEM_POWER_STATE state) {
    return SendSystemPower(physicalDevice, IRP_MN_QUERY_POWER, state);
}

}  // namespace nt::hosted
