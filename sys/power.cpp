// Power requests: the card is powered down when the reader sleeps and reset when it wakes;
// system power changes are turned into device power requests.
#include "orvioxl3.h"

namespace {

// Finishes a power request here without the port seeing it. It gives up the remove hold that
// ReaderDispatchPower took, and starts the next power request before completing this one.
NTSTATUS Succeed(PSMARTCARD_EXTENSION sc, PIRP irp) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    SmartcardReleaseRemoveLock(sc);
    PoStartNextPowerIrp(irp);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// The hold is released before the request goes down. The stack location is skipped and no
// completion routine is set, so this driver does not see the request again.
NTSTATUS PassOn(PSMARTCARD_EXTENSION sc, PIRP irp) {
    SmartcardReleaseRemoveLock(sc);
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(sc->ReaderExtension->PortDevice, irp);
}

// Reads the library's card state under its spin lock. Callers treat any value above SCARD_ABSENT
// as a card being present.
ULONG CardState(PSMARTCARD_EXTENSION sc) {
    KIRQL irql;
    KeAcquireSpinLock(&sc->OsData->SpinLock, &irql);
    ULONG state = sc->ReaderCapabilities.CurrentState;
    KeReleaseSpinLock(&sc->OsData->SpinLock, irql);
    return state;
}

// For D0 the request goes down first, and the card is reset in the completion routine once the
// port is powered. For D3 the card is powered down while the port still works, and only then is
// the request passed on.
NTSTATUS DevicePower(PDEVICE_OBJECT deviceObject, PSMARTCARD_EXTENSION sc, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    PREADER_EXTENSION reader = sc->ReaderExtension;
    switch (stack->Parameters.Power.State.DeviceState) {
        case PowerDeviceD0:
            IoCopyCurrentIrpStackLocationToNext(irp);
            // The routine is asked for on success, error and cancel. Only that routine gives up
            // this request's remove hold and starts the next power request.
            IoSetCompletionRoutine(irp, DevicePowerUpCompletion, sc, TRUE, TRUE, TRUE);
            return PoCallDriver(reader->PortDevice, irp);
        case PowerDeviceD3:
            PoSetPowerState(deviceObject, DevicePowerState, stack->Parameters.Power.State);
            // This is remembered for the wake path. There a card seen at sleep still raises a
            // notification, even if it was removed meanwhile.
            reader->CardPresentAtSleep = CardState(sc) > SCARD_ABSENT;
            if (reader->CardPresentAtSleep) {
                sc->MinorIoControlCode = SCARD_POWER_DOWN;
                // The status of the power-down is not checked, and sleeping goes ahead either way.
                ReaderCardPower(sc);
            }
            reader->PowerOperationActive = TRUE;
            reader->ReaderPowerState = READER_POWER_SLEEPING;
            return PassOn(sc, irp);
        default:
            return PassOn(sc, irp);
    }
}

// Asks for the device power state that goes with a system state; the system request is
// finished by SystemPowerRequestCompletion.
NTSTATUS RequestDevicePower(PDEVICE_OBJECT deviceObject, PSMARTCARD_EXTENSION sc, PIRP irp,
                            DEVICE_POWER_STATE state) {
    // The mark comes before the device request, because SystemPowerRequestCompletion may complete
    // this request at any time after PoRequestPowerIrp.
    IoMarkIrpPending(irp);
    POWER_STATE device;
    device.DeviceState = state;
    NTSTATUS status = PoRequestPowerIrp(deviceObject, IRP_MN_SET_POWER, device,
                                        SystemPowerRequestCompletion, irp, nullptr);
    if (!NT_SUCCESS(status)) {
        // Without a device request nothing would ever finish the system request.
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = 0;
        SmartcardReleaseRemoveLock(sc);
        PoStartNextPowerIrp(irp);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    // STATUS_PENDING is returned even when the request was completed just above, which matches the
    // earlier mark.
    return STATUS_PENDING;
}

// Working, S1, S2 and the maximum map to D0; S3, hibernate and shutdown map to D3; other states
// succeed at once. A request that finds the reader already in the matching state is finished
// without a device request. For example, S3 while ReaderPowerState is READER_POWER_SLEEPING calls
// Succeed.
NTSTATUS SystemPower(PDEVICE_OBJECT deviceObject, PSMARTCARD_EXTENSION sc, PIRP irp) {
    PREADER_EXTENSION reader = sc->ReaderExtension;
    SYSTEM_POWER_STATE state = IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State.SystemState;
    switch (state) {
        case PowerSystemWorking:
        case PowerSystemSleeping1:
        case PowerSystemSleeping2:
        case PowerSystemMaximum:
            if (reader->ReaderPowerState == READER_POWER_WORKING) return Succeed(sc, irp);
            return RequestDevicePower(deviceObject, sc, irp, PowerDeviceD0);
        case PowerSystemSleeping3:
        case PowerSystemHibernate:
        case PowerSystemShutdown: {
            if (reader->ReaderPowerState == READER_POWER_SLEEPING) return Succeed(sc, irp);
            POWER_STATE system;
            // S3 is what gets reported, whether the system goes to S3, hibernate or shutdown.
            system.SystemState = PowerSystemSleeping3;
            PoSetPowerState(deviceObject, SystemPowerState, system);
            return RequestDevicePower(deviceObject, sc, irp, PowerDeviceD3);
        }
        default:
            return Succeed(sc, irp);
    }
}

}  // namespace

// Each request takes one remove hold. It is given up once, by Succeed, by PassOn, by the failure
// path of RequestDevicePower, or by one of the two completion routines below.
NTSTATUS ReaderDispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp) {
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    PSMARTCARD_EXTENSION sc = &ext->SmartcardExtension;
    NTSTATUS status = SmartcardAcquireRemoveLock(sc);
    if (!NT_SUCCESS(status)) {
        PoStartNextPowerIrp(irp);
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    bool system = stack->Parameters.Power.Type == SystemPowerState;
    switch (stack->MinorFunction) {
        case IRP_MN_SET_POWER:
            return system ? SystemPower(deviceObject, sc, irp) : DevicePower(deviceObject, sc, irp);
        // System queries are always agreed to here, while device queries go to the port.
        case IRP_MN_QUERY_POWER:
            if (system) return Succeed(sc, irp);
            return PassOn(sc, irp);
        default:
            // Wait-wake, power sequence and the like belong to the port below.
            return PassOn(sc, irp);
    }
}

// This runs after the port has finished D0, and it resets the card without looking at the
// request's status. It returns STATUS_SUCCESS, so completion carries on upward.
NTSTATUS DevicePowerUpCompletion(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context) {
    auto* sc = static_cast<PSMARTCARD_EXTENSION>(context);
    PREADER_EXTENSION reader = sc->ReaderExtension;
    sc->MinorIoControlCode = SCARD_COLD_RESET;
    ReaderCardPower(sc);
    // The notification fires if a card was there at sleep or is there now. For example, a card
    // present at sleep and gone after the reset still notifies.
    if (reader->CardPresentAtSleep || CardState(sc) > SCARD_ABSENT) {
        KIRQL irql;
        KeAcquireSpinLock(&sc->OsData->SpinLock, &irql);
        ReaderCompleteNotification(sc);
        KeReleaseSpinLock(&sc->OsData->SpinLock, irql);
    }
    // The reader is marked working only after the reset. Because of that, a later system request
    // for working finds READER_POWER_WORKING and succeeds without a new device request.
    reader->ReaderPowerState = READER_POWER_WORKING;
    SmartcardReleaseRemoveLock(sc);
    PoSetPowerState(deviceObject, DevicePowerState,
                    IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State);
    PoStartNextPowerIrp(irp);
    return STATUS_SUCCESS;
}

// The context is the system request that RequestDevicePower handed over. That request takes the
// device request's status, and the system request's remove hold is given up here.
void SystemPowerRequestCompletion(PDEVICE_OBJECT deviceObject, UCHAR, POWER_STATE powerState,
                                  PVOID context, PIO_STATUS_BLOCK ioStatus) {
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    auto* systemIrp = static_cast<PIRP>(context);
    systemIrp->IoStatus.Status = ioStatus->Status;
    systemIrp->IoStatus.Information = 0;
    SmartcardReleaseRemoveLock(&ext->SmartcardExtension);
    // Only D0 reports the system state. SystemPower already reported the sleeping state before it
    // asked for D3.
    if (powerState.DeviceState == PowerDeviceD0) {
        POWER_STATE working;
        working.SystemState = PowerSystemWorking;
        PoSetPowerState(deviceObject, SystemPowerState, working);
    }
    PoStartNextPowerIrp(systemIrp);
    IoCompleteRequest(systemIrp, IO_NO_INCREMENT);
}
