// Requests passed down to the serial port's driver and waited for.
#include "orvioxl3.h"
#include "port_requests.h"

namespace {

NTSTATUS SignalAndStop(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    // The caller still owns the request and completes or frees it after the wait.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

NTSTATUS CallPortDriver(PDEVICE_OBJECT portDevice, PIRP irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalAndStop, &done, TRUE, TRUE, TRUE);
    bool power = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_POWER;
    NTSTATUS status = power ? PoCallDriver(portDevice, irp) : IoCallDriver(portDevice, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    return irp->IoStatus.Status;
}

NTSTATUS SendPortFileRequest(PDEVICE_OBJECT deviceObject, UCHAR majorFunction) {
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(deviceObject->StackSize + 1), FALSE);
    if (irp == nullptr) return STATUS_NO_MEMORY;
    // Our own level becomes current, so that CallPortDriver copies it down as for any request.
    IoSetNextIrpStackLocation(irp);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->MajorFunction = majorFunction;
    stack->DeviceObject = deviceObject;
    irp->IoStatus.Status = STATUS_SUCCESS;
    NTSTATUS status = CallPortDriver(ext->SmartcardExtension.ReaderExtension->PortDevice, irp);
    IoFreeIrp(irp);
    return status;
}
