// I/O manager: driver and device objects, requests (IRPs) with stack locations, completion,
// cancellation, device interfaces and the event log.
//
// Requests run on the caller's thread; a lower driver may leave one pending and complete it
// later from its own thread, so completion routines may run in another context, at up to
// DISPATCH_LEVEL. The verifier reports a request completed twice, completed with a cancel
// routine still set, freed while pending, or left allocated when its driver's last device is
// deleted.
#pragma once

#include <atomic>

#include "nt/ex.h"
#include "nt/ke.h"
#include "nt/potypes.h"

struct DEVICE_OBJECT;
struct DRIVER_OBJECT;
struct IRP;
struct FILE_OBJECT;
struct DEVOBJ_EXTENSION;
struct IRP_HOSTED;

using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PIRP = IRP*;
using PFILE_OBJECT = FILE_OBJECT*;

using PDRIVER_INITIALIZE = NTSTATUS (*)(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDevice);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT driverObject);
using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT deviceObject, PIRP irp);
using PDRIVER_CANCEL = void (*)(PDEVICE_OBJECT deviceObject, PIRP irp);
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);

// Request kinds (major functions).
inline constexpr UCHAR IRP_MJ_CREATE = 0x00;
inline constexpr UCHAR IRP_MJ_CLOSE = 0x02;
inline constexpr UCHAR IRP_MJ_READ = 0x03;
inline constexpr UCHAR IRP_MJ_WRITE = 0x04;
inline constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
inline constexpr UCHAR IRP_MJ_SHUTDOWN = 0x10;
inline constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
inline constexpr UCHAR IRP_MJ_POWER = 0x16;
inline constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
inline constexpr UCHAR IRP_MJ_PNP = 0x1B;
inline constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

// Plug and Play minor functions.
inline constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
inline constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
inline constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
inline constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
inline constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
inline constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
inline constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
inline constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
inline constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

// Power minor functions.
inline constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
inline constexpr UCHAR IRP_MN_POWER_SEQUENCE = 0x01;
inline constexpr UCHAR IRP_MN_SET_POWER = 0x02;
inline constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

// Device flags.
inline constexpr ULONG DO_BUFFERED_IO = 0x00000004;
inline constexpr ULONG DO_EXCLUSIVE = 0x00000008;
inline constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
inline constexpr ULONG DO_POWER_PAGABLE = 0x00002000;

// Stack location control bits.
inline constexpr UCHAR SL_PENDING_RETURNED = 0x01;
inline constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

// Request flags that steer the final processing of a built request.
inline constexpr ULONG IRP_BUFFERED_IO = 0x00000010;
inline constexpr ULONG IRP_DEALLOCATE_BUFFER = 0x00000020;
inline constexpr ULONG IRP_INPUT_OPERATION = 0x00000040;

inline constexpr CCHAR IO_NO_INCREMENT = 0;

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

struct DRIVER_EXTENSION {
    DRIVER_OBJECT* DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
    ULONG Count;
    UNICODE_STRING ServiceKeyName;
};

struct DRIVER_OBJECT {
    CSHORT Type;
    CSHORT Size;
    DEVICE_OBJECT* DeviceObject;  // first of the driver's devices, linked by NextDevice
    ULONG Flags;
    DRIVER_EXTENSION* DriverExtension;
    UNICODE_STRING DriverName;
    PDRIVER_INITIALIZE DriverInit;
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

struct DEVICE_OBJECT {
    CSHORT Type;
    USHORT Size;
    LONG ReferenceCount;
    DRIVER_OBJECT* DriverObject;
    DEVICE_OBJECT* NextDevice;
    DEVICE_OBJECT* AttachedDevice;  // the device attached above this one, if any
    IRP* CurrentIrp;
    ULONG Flags;
    ULONG Characteristics;
    PVOID DeviceExtension;  // zero-filled at creation
    DEVICE_TYPE DeviceType;
    CCHAR StackSize;        // stack locations a request for this device needs
    DEVOBJ_EXTENSION* DeviceObjectExtension;  // the kernel's own bookkeeping
};

struct FILE_OBJECT {
    CSHORT Type;
    CSHORT Size;
    DEVICE_OBJECT* DeviceObject;
    PVOID FsContext;
    PVOID FsContext2;
};

inline constexpr CSHORT IO_TYPE_DEVICE = 3;
inline constexpr CSHORT IO_TYPE_DRIVER = 4;
inline constexpr CSHORT IO_TYPE_FILE = 5;
inline constexpr CSHORT IO_TYPE_IRP = 6;

struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            PVOID SecurityContext;
            ULONG Options;
            USHORT FileAttributes;
            USHORT ShareAccess;
            ULONG EaLength;
        } Create;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Write;
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE Type;
            POWER_STATE State;
            POWER_ACTION ShutdownType;
        } Power;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    DEVICE_OBJECT* DeviceObject;
    FILE_OBJECT* FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

// A request. Stack locations are numbered 1..StackCount; CurrentLocation is the one owned by
// the driver now handling it (StackCount + 1 before the first IoCallDriver).
struct IRP {
    CSHORT Type;
    USHORT Size;
    PVOID MdlAddress;
    ULONG Flags;
    union {
        IRP* MasterIrp;
        LONG IrpCount;
        PVOID SystemBuffer;
    } AssociatedIrp;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    BOOLEAN PendingReturned;
    CHAR StackCount;
    CHAR CurrentLocation;
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    PDRIVER_CANCEL CancelRoutine;  // exchanged atomically (IoSetCancelRoutine)
    PVOID UserBuffer;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    IO_STACK_LOCATION* StackLocations;  // StackCount entries
    IRP_HOSTED* Hosted;                 // the kernel's own bookkeeping
};

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
    return &irp->StackLocations[irp->CurrentLocation - 1];
}
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
    return &irp->StackLocations[irp->CurrentLocation - 2];
}
inline void IoSkipCurrentIrpStackLocation(PIRP irp) { irp->CurrentLocation++; }
inline void IoSetNextIrpStackLocation(PIRP irp) { irp->CurrentLocation--; }
inline void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
    PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    *next = *current;
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    next->Control = 0;
}
inline void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                                   BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                                   BOOLEAN invokeOnCancel) {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = 0;
    if (invokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
    if (invokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
    if (invokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}
inline void IoMarkIrpPending(PIRP irp) {
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}
// Installs a cancel routine (or none) and returns the previous one, atomically; the caller
// that gets a non-null routine back owns the right to complete the request.
inline PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) {
    return std::atomic_ref<PDRIVER_CANCEL>(irp->CancelRoutine).exchange(routine);
}

NTKERNELAPI NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize,
                                    PUNICODE_STRING deviceName, DEVICE_TYPE deviceType,
                                    ULONG deviceCharacteristics, BOOLEAN exclusive,
                                    PDEVICE_OBJECT* deviceObject);
NTKERNELAPI void IoDeleteDevice(PDEVICE_OBJECT deviceObject);
// Attaches source on top of target's stack; returns the device it now sits on, or null.
NTKERNELAPI PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT sourceDevice,
                                                       PDEVICE_OBJECT targetDevice);
// Detaches whatever device is attached above targetDevice.
NTKERNELAPI void IoDetachDevice(PDEVICE_OBJECT targetDevice);

NTKERNELAPI NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);
NTKERNELAPI void IoCompleteRequest(PIRP irp, CCHAR priorityBoost);

NTKERNELAPI PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
NTKERNELAPI void IoFreeIrp(PIRP irp);
NTKERNELAPI void IoReuseIrp(PIRP irp, NTSTATUS status);
// Builds a device-control request for deviceObject, completed by the kernel: the status block
// is filled, the event signalled and the request freed. METHOD_BUFFERED copies input in and
// output back; METHOD_NEITHER passes both buffers as they are.
NTKERNELAPI PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject,
                                               PVOID inputBuffer, ULONG inputBufferLength,
                                               PVOID outputBuffer, ULONG outputBufferLength,
                                               BOOLEAN internalDeviceIoControl, PKEVENT event,
                                               PIO_STATUS_BLOCK ioStatusBlock);

NTKERNELAPI void IoAcquireCancelSpinLock(PKIRQL irql);
NTKERNELAPI void IoReleaseCancelSpinLock(KIRQL irql);
// Sets Cancel and calls the request's cancel routine, if any, with the cancel lock held (the
// routine releases it at Irp->CancelIrql). Returns TRUE when a routine was called.
NTKERNELAPI BOOLEAN IoCancelIrp(PIRP irp);

// Registers an interface of the class on the physical device; the name is returned in a
// pool buffer that the caller frees with RtlFreeUnicodeString.
NTKERNELAPI NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDeviceObject,
                                               const GUID* interfaceClassGuid,
                                               PUNICODE_STRING referenceString,
                                               PUNICODE_STRING symbolicLinkName);
// Enables or disables a registered interface; clients find only enabled interfaces.
NTKERNELAPI NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING symbolicLinkName, BOOLEAN enable);

// Event log.
inline constexpr ULONG ERROR_LOG_MAXIMUM_SIZE = 240;
struct IO_ERROR_LOG_PACKET {
    UCHAR MajorFunctionCode;
    UCHAR RetryCount;
    USHORT DumpDataSize;  // bytes of DumpData
    USHORT NumberOfStrings;
    USHORT StringOffset;  // from the start of the packet to the insertion strings
    USHORT EventCategory;
    NTSTATUS ErrorCode;
    ULONG UniqueErrorValue;
    NTSTATUS FinalStatus;
    ULONG SequenceNumber;
    ULONG IoControlCode;
    LARGE_INTEGER DeviceOffset;
    ULONG DumpData[1];
};
using PIO_ERROR_LOG_PACKET = IO_ERROR_LOG_PACKET*;

// ioObject is a device or driver object. Returns a zeroed packet of entrySize bytes, or null.
NTKERNELAPI PVOID IoAllocateErrorLogEntry(PVOID ioObject, UCHAR entrySize);
NTKERNELAPI void IoWriteErrorLogEntry(PVOID elEntry);

// A driver module's message table: the texts of its event codes, ended by a null Text. The
// kernel looks the symbol up in the module when it loads it.
struct MESSAGE_TABLE_ENTRY {
    NTSTATUS Code;
    const char* Text;
};
#define DRIVER_MESSAGE_TABLE_SYMBOL "DriverMessageTable"
