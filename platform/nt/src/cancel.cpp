// The cancel lock and request cancellation.
#include "internal.h"

using namespace nt::internal;

namespace {
// One lock shared by every request: setting and clearing cancel routines and running them are
// serialized on it.
KSPIN_LOCK gCancelLock = 0;
}

void IoAcquireCancelSpinLock(PKIRQL irql) { KeAcquireSpinLock(&gCancelLock, irql); }

void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&gCancelLock, irql); }

BOOLEAN IoCancelIrp(PIRP irp) {
    if (!IrpIsLive(irp)) {
        Fault("IoCancelIrp on %p, which is not a live request", (void*)irp);
        return FALSE;
    }
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // The Cancel flag is set before the routine is taken. A driver that installs a routine after
    // this point can therefore see the flag and handle the cancellation itself.
    std::atomic_ref<BOOLEAN>(irp->Cancel).store(TRUE);
    // Exchanging the routine for null means at most one caller gets it. A null result means the
    // request is not cancelable now, so only the flag is left set.
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The cancel routine is entered holding the cancel lock and must release it with this saved
    // IRQL; the check below catches a routine that does not.
    irp->CancelIrql = irql;
    PDEVICE_OBJECT device = IoGetCurrentIrpStackLocation(irp)->DeviceObject;
    {
        DriverScope scope(device != nullptr ? device->DriverObject : nullptr);
        routine(device, irp);
    }
    if (HoldsSpinLock(&gCancelLock)) {
        Fault("cancel routine %p returned without releasing the cancel lock",
              reinterpret_cast<void*>(routine));
        IoReleaseCancelSpinLock(irql);
    }
    return TRUE;
}
