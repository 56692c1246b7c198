// The driver's entry, its dispatch routines, and the port objects tests and tools hold.
#include "serial/sim_port.h"

#include <string>

#include "nt/hosted/pnp.h"
#include "port.h"

namespace serial::sim {
namespace {

NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp) { return Port::Of(device).Create(irp); }
NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) { return Port::Of(device).Cleanup(irp); }
NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp) { return Port::Of(device).Close(irp); }
NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) { return Port::Of(device).Read(irp); }
NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp) { return Port::Of(device).Write(irp); }
NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
    return Port::Of(device).DeviceControl(irp);
}

NTSTATUS Complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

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

NTSTATUS SimSerialEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
    driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
    driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
    return STATUS_SUCCESS;
}

}  // namespace

PDRIVER_OBJECT LoadDriver() {
    NTSTATUS status;
    return nt::hosted::LoadBuiltinDriver("SimSerial", SimSerialEntry, nullptr, &status);
}

std::unique_ptr<SimPort> SimPort::Create(PDRIVER_OBJECT driver, int number,
                                         std::shared_ptr<oxl::sim::Line> line) {
    std::u16string name = nt::hosted::Widen("\\Device\\SimSerial" + std::to_string(number - 1));
    UNICODE_STRING deviceName{static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                              static_cast<USHORT>(name.size() * sizeof(WCHAR)), name.data()};
    PDEVICE_OBJECT device;
    if (!NT_SUCCESS(IoCreateDevice(driver, sizeof(PortExtension), &deviceName,
                                   FILE_DEVICE_SERIAL_PORT, 0, FALSE, &device))) {
        return nullptr;
    }
    if (line == nullptr) line = std::make_shared<oxl::sim::Line>();
    auto port = std::make_unique<Port>(device, std::move(line));
    device->Flags |= DO_BUFFERED_IO;
    nt::hosted::ReportPhysicalDevice(device, "SIMSERIAL\\OXLET3\\" + std::to_string(number));
    return std::unique_ptr<SimPort>(new SimPort(device, std::move(port)));
}

SimPort::SimPort(PDEVICE_OBJECT device, std::unique_ptr<Port> port)
    : device_(device), port_(std::move(port)) {}

SimPort::~SimPort() {
    port_.reset();
    IoDeleteDevice(device_);
}

oxl::sim::Line& SimPort::Line() const { return port_->Line(); }
void SimPort::FailOpens(NTSTATUS status, int count) { port_->FailOpens(status, count); }
bool SimPort::IsOpen() const { return port_->IsOpen(); }
int SimPort::Opens() const { return port_->Opens(); }
int SimPort::Closes() const { return port_->Closes(); }
std::size_t SimPort::Buffered() const { return port_->Buffered(); }

}  // namespace serial::sim
