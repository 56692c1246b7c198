// Driver entry, creation and removal of reader devices, and the table of reader slots.
#include "event_log.h"
#include "orvioxl3.h"

namespace {

// One byte per possible reader, 1 = taken; the index is the reader's unit number. Only the
// Plug and Play manager's add and remove calls touch it, and it makes them one at a time.
UCHAR DeviceSlots[MAXIMUM_SERIAL_READERS];

// Only the first rate, 9600, is used, as both the default and the maximum data rate.
ULONG DataRatesSupported[] = {9600, 19200, 38400, 57600, 115200};

// Text longer than MAXIMUM_ATTR_STRING_LENGTH is cut. No terminator is stored; Length marks the
// end.
void SetAttrString(ATTR_STRING* attr, const char* text) {
    USHORT length = 0;
    while (text[length] != '\0' && length < MAXIMUM_ATTR_STRING_LENGTH) {
        attr->Buffer[length] = static_cast<UCHAR>(text[length]);
        ++length;
    }
    attr->Length = length;
}

// Fills in what the library needs before the reader starts: the reader functions it calls back,
// the reader's identity and capabilities, and the port settings kept in the reader extension.
void SetReaderDefaults(PDEVICE_OBJECT deviceObject, PDEVICE_EXTENSION ext) {
    PSMARTCARD_EXTENSION sc = &ext->SmartcardExtension;
    sc->OsData->DeviceObject = deviceObject;

    sc->ReaderFunction[RDF_CARD_POWER] = ReaderCardPower;
    sc->ReaderFunction[RDF_TRANSMIT] = ReaderTransmit;
    sc->ReaderFunction[RDF_CARD_TRACKING] = ReaderCardTracking;
    sc->ReaderFunction[RDF_SET_PROTOCOL] = ReaderSetProtocol;
    sc->ReaderFunction[RDF_IOCTL_VENDOR] = ReaderVendorIoctl;

    SetAttrString(&sc->VendorAttr.VendorName, "Orvi");
    SetAttrString(&sc->VendorAttr.IfdType, "Oxlet3");
    // The unit number is the slot index, so two readers that exist at the same time never share
    // one.
    sc->VendorAttr.UnitNo = ext->DeviceSlot;

    SCARD_READER_CAPABILITIES& caps = sc->ReaderCapabilities;
    caps.SupportedProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
    caps.MechProperties = 0;
    caps.CurrentState = SCARD_UNKNOWN;
    caps.CLKFrequency.Default = 3571;
    caps.CLKFrequency.Max = 3571;
    caps.DataRatesSupported.List = DataRatesSupported;
    caps.DataRatesSupported.Entries =
        static_cast<UCHAR>(sizeof DataRatesSupported / sizeof DataRatesSupported[0]);
    caps.DataRate.Default = DataRatesSupported[0];
    caps.DataRate.Max = DataRatesSupported[0];
    caps.MaxIFSD = 254;

    PREADER_EXTENSION reader = sc->ReaderExtension;
    reader->SerialChars = SERIAL_CHARS{0, 0, 0xFF, 0, 0, 0};
    reader->BaudRate.BaudRate = 9600;
    reader->LineControl = SERIAL_LINE_CONTROL{STOP_BITS_2, EVEN_PARITY, 8};
    // Read interval time-out of 1000 ms, no per-byte multiplier, and a 3000 ms total constant.
    // ReaderCardPower replaces the interval and the constant while it reads an ATR.
    reader->Timeouts = SERIAL_TIMEOUTS{1000, 0, 3000, 0, 0};
    reader->HandFlow = SERIAL_HANDFLOW{0, SERIAL_XOFF_CONTINUE, 0, 0};
    reader->ReaderPowerState = READER_POWER_WORKING;
}

}  // namespace

// Only registers entry points; every reader's resources are created in ReaderAddDevice.
DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING) {
    driverObject->DriverUnload = ReaderUnload;
    driverObject->MajorFunction[IRP_MJ_CREATE] = ReaderDispatchCreateClose;
    driverObject->MajorFunction[IRP_MJ_CLOSE] = ReaderDispatchCreateClose;
    driverObject->MajorFunction[IRP_MJ_CLEANUP] = ReaderDispatchCleanup;
    driverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = ReaderDispatchDeviceControl;
    driverObject->MajorFunction[IRP_MJ_PNP] = ReaderDispatchPnp;
    driverObject->MajorFunction[IRP_MJ_POWER] = ReaderDispatchPower;
    driverObject->DriverExtension->AddDevice = ReaderAddDevice;
    return STATUS_SUCCESS;
}

// Every per-device resource is released at removal.
void ReaderUnload(PDRIVER_OBJECT) {}

// Takes the lowest free slot first, so each failure after that has to give it back. Once the
// device exists, *deviceObject is set, so the caller's call to ReaderRemoveDevice frees both the
// slot and the device.
NTSTATUS ReaderCreateDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT* deviceObject) {
    *deviceObject = nullptr;
    ULONG slot = 0;
    while (slot < MAXIMUM_SERIAL_READERS && DeviceSlots[slot] != 0) ++slot;
    if (slot == MAXIMUM_SERIAL_READERS) {
        SmartcardLogError(driverObject, ORVIOXL3_CANT_CREATE_MORE_DEVICES, nullptr, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    DeviceSlots[slot] = 1;

    PDEVICE_OBJECT device;
    NTSTATUS status = IoCreateDevice(driverObject, sizeof(DEVICE_EXTENSION), nullptr,
                                     FILE_DEVICE_SMARTCARD, 0, TRUE, &device);
    if (!NT_SUCCESS(status)) {
        SmartcardLogError(driverObject, ORVIOXL3_INSUFFICIENT_RESOURCES, nullptr, 0);
        DeviceSlots[slot] = 0;
        return status;
    }
    *deviceObject = device;

    auto* ext = static_cast<PDEVICE_EXTENSION>(device->DeviceExtension);
    ext->DeviceSlot = slot;
    ExInitializeWorkItem(&ext->CloseWorkItem, ReaderClosePortWorker, device);
    KeInitializeEvent(&ext->StartedEvent, NotificationEvent, FALSE);
    KeInitializeEvent(&ext->PortClosedEvent, NotificationEvent, TRUE);
    // Signalled means no client has the device open; the first successful create resets it.
    KeInitializeEvent(&ext->ClosedEvent, NotificationEvent, TRUE);
    KeInitializeSpinLock(&ext->GateLock);

    PSMARTCARD_EXTENSION sc = &ext->SmartcardExtension;
    auto* reader = static_cast<PREADER_EXTENSION>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(READER_EXTENSION), READER_POOL_TAG));
    if (reader == nullptr) {
        SmartcardLogError(driverObject, ORVIOXL3_NO_MEMORY, nullptr, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    sc->ReaderExtension = reader;
    // Zeroing leaves PortDevice null until the attach succeeds, so ReaderRemoveDevice detaches
    // only what was attached.
    RtlZeroMemory(reader, sizeof *reader);
    KeInitializeEvent(&reader->TrackingEvent, NotificationEvent, FALSE);

    sc->Version = SMCLIB_VERSION;
    sc->SmartcardReply.BufferSize = MIN_BUFFER_SIZE;
    sc->SmartcardRequest.BufferSize = MIN_BUFFER_SIZE;
    status = SmartcardInitialize(sc);
    if (!NT_SUCCESS(status)) {
        // A null OsData after a failure is logged as lack of memory; any other failure is logged
        // as an incompatible device.
        SmartcardLogError(driverObject,
                          sc->OsData != nullptr ? ORVIOXL3_INCOMPATIBLE_DEVICE : ORVIOXL3_NO_MEMORY,
                          nullptr, 0);
        return status;
    }
    SetReaderDefaults(device, ext);
    return STATUS_SUCCESS;
}

NTSTATUS ReaderAddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject) {
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = ReaderCreateDevice(driverObject, &device);
    if (NT_SUCCESS(status)) {
        auto* ext = static_cast<PDEVICE_EXTENSION>(device->DeviceExtension);
        PDEVICE_OBJECT port = IoAttachDeviceToDeviceStack(device, physicalDeviceObject);
        if (port == nullptr) {
            SmartcardLogError(driverObject, ORVIOXL3_CANT_CONNECT_TO_ASSIGNED_PORT, nullptr, 0);
            status = STATUS_UNSUCCESSFUL;
        } else {
            ext->SmartcardExtension.ReaderExtension->PortDevice = port;
            status = IoRegisterDeviceInterface(physicalDeviceObject,
                                               &GUID_DEVINTERFACE_SMARTCARD_READER, nullptr,
                                               &ext->InterfaceName);
            // Clearing DO_DEVICE_INITIALIZING lets requests reach the device; this happens even
            // when registering the interface failed, because that device is removed anyway.
            device->Flags |= DO_BUFFERED_IO | DO_POWER_PAGABLE;
            device->Flags &= ~DO_DEVICE_INITIALIZING;
        }
    }
    if (NT_SUCCESS(status)) return status;

    if (device != nullptr) {
        auto* ext = static_cast<PDEVICE_EXTENSION>(device->DeviceExtension);
        // Removal gives up one remove hold, the one a remove request holds; take it here.
        if (ext->SmartcardExtension.OsData != nullptr) {
            SmartcardAcquireRemoveLock(&ext->SmartcardExtension);
        }
    }
    // Also reached when no device was created; ReaderRemoveDevice then returns at once on null.
    ReaderRemoveDevice(device);
    return status;
}

// Undoes creation in order: it first waits for every remove hold, then frees the slot, stops the
// reader, detaches, and releases the interface name, the library data and the reader extension.
// The device is deleted last because the extension lives inside it.
void ReaderRemoveDevice(PDEVICE_OBJECT deviceObject) {
    if (deviceObject == nullptr) return;
    auto* ext = static_cast<PDEVICE_EXTENSION>(deviceObject->DeviceExtension);
    PSMARTCARD_EXTENSION sc = &ext->SmartcardExtension;

    if (sc->OsData != nullptr) {
        // A waiting client wakes up, sees the reader go and closes its handle, which lets the
        // wait for the last remove hold end.
        ReaderCompleteNotification(sc);
        SmartcardReleaseRemoveLockAndWait(sc);
    }
    DeviceSlots[ext->DeviceSlot] = 0;
    ReaderStopDevice(sc);
    PREADER_EXTENSION reader = sc->ReaderExtension;
    // PortDevice is still null when the attach failed or never ran, so a device that was never
    // attached is not detached.
    if (reader != nullptr && reader->PortDevice != nullptr) IoDetachDevice(reader->PortDevice);
    if (ext->InterfaceName.Buffer != nullptr) RtlFreeUnicodeString(&ext->InterfaceName);
    if (sc->OsData != nullptr) SmartcardExit(sc);
    if (reader != nullptr) {
        ExFreePoolWithTag(reader, READER_POOL_TAG);
        sc->ReaderExtension = nullptr;
    }
    IoDeleteDevice(deviceObject);
}
