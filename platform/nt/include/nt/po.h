// Power manager calls a driver makes.
#pragma once

#include "nt/io.h"

using PREQUEST_POWER_COMPLETE = void (*)(PDEVICE_OBJECT deviceObject, UCHAR minorFunction,
                                         POWER_STATE powerState, PVOID context,
                                         PIO_STATUS_BLOCK ioStatus);

// Passes a power request down (the same path as IoCallDriver).
NTKERNELAPI NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);
// Tells the power manager that the next power request may be sent to the device.
NTKERNELAPI void PoStartNextPowerIrp(PIRP irp);
// Records the device's new power state; returns the previous one.
NTKERNELAPI POWER_STATE PoSetPowerState(PDEVICE_OBJECT deviceObject, POWER_STATE_TYPE type,
                                        POWER_STATE state);
// Sends a new device power request to the top of the stack of physicalDevice; when it has
// finished, completionFunction runs and the request is freed. Returns STATUS_PENDING when the
// request was sent.
NTKERNELAPI NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT physicalDevice, UCHAR minorFunction,
                                       POWER_STATE powerState,
                                       PREQUEST_POWER_COMPLETE completionFunction, PVOID context,
                                       PIRP* irp);
