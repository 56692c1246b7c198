// orvioxl3: driver for the Oxlet3 serial smart-card reader.
//
// One device object per reader reported on a serial port (at most four), attached above the
// port's device. Its extension starts with the smart-card library's context, so a pointer to
// the DEVICE_EXTENSION is also the PSMARTCARD_EXTENSION passed to every library call; the
// driver's own reader context (READER_EXTENSION) hangs off it. Clients reach the reader through
// the smart-card reader interface; every byte to the reader goes through the port below.
#pragma once

#include "serial/ntddser.h"
#include "smclib/smclib.h"

#define DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

inline constexpr ULONG MAXIMUM_SERIAL_READERS = 4;
inline constexpr ULONG READER_POOL_TAG = MakePoolTag("SCO3");

// Reader power states (READER_EXTENSION::ReaderPowerState).
inline constexpr ULONG READER_POWER_WORKING = 1;
inline constexpr ULONG READER_POWER_SLEEPING = 2;

struct READER_EXTENSION {
    PDEVICE_OBJECT PortDevice;        // the port's device this reader is attached to
    PIRP TrackingIrp;                 // the reusable request of the card tracking loop
    KEVENT TrackingEvent;
    IO_STATUS_BLOCK TrackingIoStatus;
    ULONG SerialIoControlCode;        // what the next SerialIo sends
    BOOLEAN ModemStatusRequested;     // the tracking request in flight reads the modem status
    ULONG ModemStatus;
    BOOLEAN PowerOperationActive;     // a card power operation runs, or the device sleeps
    SERIAL_HANDFLOW HandFlow;
    SERIAL_CHARS SerialChars;
    SERIAL_TIMEOUTS Timeouts;
    SERIAL_BAUD_RATE BaudRate;
    SERIAL_LINE_CONTROL LineControl;
    ULONG WaitMask;
    BOOLEAN CardPresentAtSleep;
    ULONG ReaderPowerState;
};

struct DEVICE_EXTENSION {
    SMARTCARD_EXTENSION SmartcardExtension;  // must stay first
    LONG ActiveRequests;                     // device-control requests in progress; -1 = paused
    KEVENT StartedEvent;                     // signalled while started and not paused
    KEVENT ClosedEvent;                      // signalled while no handle is open
    KEVENT PortClosedEvent;                  // signalled while the port is not held open
    ULONG DeviceSlot;
    UNICODE_STRING InterfaceName;
    KSPIN_LOCK GateLock;                     // guards ActiveRequests
    WORK_QUEUE_ITEM CloseWorkItem;           // runs ReaderClosePortWorker
};
using PDEVICE_EXTENSION = DEVICE_EXTENSION*;

inline PDEVICE_EXTENSION DeviceExtensionOf(PSMARTCARD_EXTENSION smartcardExtension) {
    return reinterpret_cast<PDEVICE_EXTENSION>(smartcardExtension);
}

// Entry and device objects.
DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
void ReaderUnload(PDRIVER_OBJECT driverObject);
NTSTATUS ReaderAddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject);
NTSTATUS ReaderCreateDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT* deviceObject);
// Undoes creation, attachment, registration and start, and deletes the device. The caller
// holds one remove hold when the library context exists; removal gives it up.
void ReaderRemoveDevice(PDEVICE_OBJECT deviceObject);

// Card power: power-down, cold and warm reset (MinorIoControlCode), the ATR collected.
NTSTATUS ReaderCardPower(PSMARTCARD_EXTENSION smartcardExtension);

// Protocol selection by PTS (MinorIoControlCode holds the protocols asked for).
NTSTATUS ReaderSetProtocol(PSMARTCARD_EXTENSION smartcardExtension);

// One command to the card and its answer, in the selected protocol; T=0's procedure bytes are
// handled by ReaderTransmitT0.
NTSTATUS ReaderTransmit(PSMARTCARD_EXTENSION smartcardExtension);
NTSTATUS ReaderTransmitT0(PSMARTCARD_EXTENSION smartcardExtension);

// Request dispatch and the card-change notification.
NTSTATUS ReaderDispatchCreateClose(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS ReaderDispatchCleanup(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS ReaderDispatchDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS ReaderVendorIoctl(PSMARTCARD_EXTENSION smartcardExtension);
NTSTATUS ReaderCardTracking(PSMARTCARD_EXTENSION smartcardExtension);
void ReaderCompleteNotification(PSMARTCARD_EXTENSION smartcardExtension);
void ReaderCancelNotification(PDEVICE_OBJECT deviceObject, PIRP irp);

// Plug and Play and power.
NTSTATUS ReaderDispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS ReaderDispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS ReaderStartDevice(PDEVICE_OBJECT deviceObject);
// Ends card tracking if it runs and returns once the port is closed.
void ReaderStopDevice(PSMARTCARD_EXTENSION smartcardExtension);
NTSTATUS DevicePowerUpCompletion(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
void SystemPowerRequestCompletion(PDEVICE_OBJECT deviceObject, UCHAR minorFunction,
                                  POWER_STATE powerState, PVOID context,
                                  PIO_STATUS_BLOCK ioStatus);

// Card tracking: started by ReaderStartDevice once the port is configured; runs until the
// reader's DSR drops, the port fails, or ReaderStopDevice clears the wait mask, then closes
// the port through CloseWorkItem. StartCardTracking fails only before the loop has started.
NTSTATUS StartCardTracking(PSMARTCARD_EXTENSION smartcardExtension);
NTSTATUS TrackingCompletion(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);

// Serial link and the closing of the port.
NTSTATUS CallPortDriver(PDEVICE_OBJECT portDevice, PIRP irp);
void ReaderClosePortWorker(PVOID deviceObject);
