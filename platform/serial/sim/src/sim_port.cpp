#include "serial/sim_port.h"

#include <mutex>
#include <string>

#include "nt/hosted/pnp.h"

namespace serial::sim {
namespace {

struct PortState {
    std::mutex lock;
    bool open = false;
    int opens = 0;
    int closes = 0;
    int failOpens = 0;
    NTSTATUS failStatus = STATUS_SUCCESS;
};

struct PortExtension {
    PortState* state;
};

PortState& StateOf(PDEVICE_OBJECT device) {
    return *static_cast<PortExtension*>(device->DeviceExtension)->state;
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
    PortState& state = StateOf(device);
    std::lock_guard lock(state.lock);
    if (state.failOpens > 0) {
        --state.failOpens;
        return Complete(irp, state.failStatus);
    }
    if (state.open) return Complete(irp, STATUS_ACCESS_DENIED);
    state.open = true;
    state.opens++;
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
    PortState& state = StateOf(device);
    std::lock_guard lock(state.lock);
    state.open = false;
    state.closes++;
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchCleanup(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

NTSTATUS DispatchPnp(PDEVICE_OBJECT, PIRP irp) {
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
            return Complete(irp, STATUS_SUCCESS);
        default: {
            // Requests a port does not handle keep the status they came with.
            NTSTATUS status = irp->IoStatus.Status;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return status;
        }
    }
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
        PoSetPowerState(device, DevicePowerState, stack->Parameters.Power.State);
    }
    PoStartNextPowerIrp(irp);
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchUnsupported(PDEVICE_OBJECT, PIRP irp) {
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS SimSerialEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchUnsupported;
    driver->MajorFunction[IRP_MJ_READ] = DispatchUnsupported;
    driver->MajorFunction[IRP_MJ_WRITE] = DispatchUnsupported;
    return STATUS_SUCCESS;
}

}  // namespace

PDRIVER_OBJECT LoadDriver() {
    NTSTATUS status;
    return nt::hosted::LoadBuiltinDriver("SimSerial", SimSerialEntry, nullptr, &status);
}

std::unique_ptr<SimPort> SimPort::Create(PDRIVER_OBJECT driver, int number) {
    std::u16string name = nt::hosted::Widen("\\Device\\SimSerial" + std::to_string(number - 1));
    UNICODE_STRING deviceName{static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                              static_cast<USHORT>(name.size() * sizeof(WCHAR)), name.data()};
    PDEVICE_OBJECT device;
    if (!NT_SUCCESS(IoCreateDevice(driver, sizeof(PortExtension), &deviceName,
                                   FILE_DEVICE_SERIAL_PORT, 0, FALSE, &device))) {
        return nullptr;
    }
    static_cast<PortExtension*>(device->DeviceExtension)->state = new PortState;
    device->Flags |= DO_BUFFERED_IO;
    nt::hosted::ReportPhysicalDevice(device, "SIMSERIAL\\OXLET3\\" + std::to_string(number));
    return std::unique_ptr<SimPort>(new SimPort(device));
}

SimPort::~SimPort() {
    delete &StateOf(device_);
    IoDeleteDevice(device_);
}

void SimPort::FailOpens(NTSTATUS status, int count) {
    PortState& state = StateOf(device_);
    std::lock_guard lock(state.lock);
    state.failOpens = count;
    state.failStatus = status;
}

bool SimPort::IsOpen() const {
    PortState& state = StateOf(device_);
    std::lock_guard lock(state.lock);
    return state.open;
}

int SimPort::Opens() const {
    PortState& state = StateOf(device_);
    std::lock_guard lock(state.lock);
    return state.opens;
}

int SimPort::Closes() const {
    PortState& state = StateOf(device_);
    std::lock_guard lock(state.lock);
    return state.closes;
}

}  // namespace serial::sim
