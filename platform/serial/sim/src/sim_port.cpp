// The driver's entry, its dispatch routines, and the port objects tests and tools hold.
#include "serial/sim_port.h"

#include "serial/port_device.h"

#include <string>

#include "nt/hosted/pnp.h"
#include "port.h"

namespace serial::sim {
namespace {

// Each routine finds the Port through the device and forwards the IRP to it; the Port completes
// the IRP or leaves it pending.
NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp) { return Port::Of(device).Create(irp); }
NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) { return Port::Of(device).Cleanup(irp); }
NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp) { return Port::Of(device).Close(irp); }
NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) { return Port::Of(device).Read(irp); }
NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp) { return Port::Of(device).Write(irp); }
NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
    return Port::Of(device).DeviceControl(irp);
}

// Plug-and-play and power go to the shared serial routines, and everything else goes to the Port.
NTSTATUS SimSerialEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_PNP] = serial::DispatchPortPnp;
    driver->MajorFunction[IRP_MJ_POWER] = serial::DispatchPortPower;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
    driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
    driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
    return STATUS_SUCCESS;
}

}  // namespace

// The status the loader writes is not passed back; the returned driver pointer is all the caller
// gets.
PDRIVER_OBJECT LoadDriver() {
    NTSTATUS status;
    return nt::hosted::LoadBuiltinDriver("SimSerial", SimSerialEntry, nullptr, &status);
}

// The device is created first; if that fails, nullptr is returned and no Port is built. A null
// line is replaced by a new line of the port's own.
std::unique_ptr<SimPort> SimPort::Create(PDRIVER_OBJECT driver, int number,
                                         std::shared_ptr<oxl::sim::Line> line) {
    PDEVICE_OBJECT device =
        serial::CreatePortDevice(driver, "SimSerial", "SIMSERIAL\\OXLET3", number, sizeof(PortExtension));
    if (device == nullptr) return nullptr;
    if (line == nullptr) line = std::make_shared<oxl::sim::Line>();
    auto port = std::make_unique<Port>(device, std::move(line));
    return std::unique_ptr<SimPort>(new SimPort(device, std::move(port)));
}

SimPort::SimPort(PDEVICE_OBJECT device, std::unique_ptr<Port> port)
    : device_(device), port_(std::move(port)) {}

// The Port goes first, so that its destructor can take it off the line and cancel pending requests
// while the device object still exists.
SimPort::~SimPort() {
    port_.reset();
    IoDeleteDevice(device_);
}

// These accessors forward to the Port, which takes its own lock where needed.
oxl::sim::Line& SimPort::Line() const { return port_->Line(); }
void SimPort::FailOpens(NTSTATUS status, int count) { port_->FailOpens(status, count); }
bool SimPort::IsOpen() const { return port_->IsOpen(); }
int SimPort::Opens() const { return port_->Opens(); }
int SimPort::Closes() const { return port_->Closes(); }
std::size_t SimPort::Buffered() const { return port_->Buffered(); }

}  // namespace serial::sim
