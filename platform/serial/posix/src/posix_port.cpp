// The driver object, the port devices, and opening and closing the tty.
#include "serial/posix_port.h"

#include "serial/port_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "errno_status.h"
#include "line_settings.h"
#include "nt/hosted/pnp.h"
#include "port_state.h"

namespace serial::posix {

PortState& StateOf(PDEVICE_OBJECT device) {
    // The extension holds only a pointer. The PortState is owned by the PosixPort and freed in its
    // destructor after the device is deleted.
    return *static_cast<PortExtension*>(device->DeviceExtension)->state;
}

WaitMaskMonitor& MonitorOf(PDEVICE_OBJECT device) { return StateOf(device).monitor; }

// Offers the request to both the read and the write channel.
void WakeTransfersFor(PDEVICE_OBJECT device, PIRP irp) {
    PortState& state = StateOf(device);
    state.reads.WakeIfRunning(irp);
    state.writes.WakeIfRunning(irp);
}

NTSTATUS CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

namespace {

// Opens the tty for the port: exclusive, non-blocking (the port waits in poll()), raw.
NTSTATUS OpenTty(const std::string& path, int* opened) {
    // O_NOCTTY keeps the tty from becoming the process's controlling terminal, and O_CLOEXEC keeps
    // it out of child processes.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return StatusFromErrno(errno);
    NTSTATUS status = STATUS_SUCCESS;
    if (ioctl(fd, TIOCEXCL) != 0) {
        // Not a terminal at all: there is no serial device behind that path.
        status = errno == ENOTTY ? STATUS_NO_SUCH_DEVICE : StatusFromErrno(errno);
    }
    if (NT_SUCCESS(status)) status = MakeRaw(fd);
    // Bytes left in the tty's queues from before the open are discarded.
    if (NT_SUCCESS(status) && tcflush(fd, TCIOFLUSH) != 0) status = StatusFromErrno(errno);
    // Every failure after open closes the descriptor, so a failed create leaves no fd behind.
    if (!NT_SUCCESS(status)) {
        close(fd);
        return status;
    }
    *opened = fd;
    return STATUS_SUCCESS;
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
    PortState& state = StateOf(device);
    // With openLock held, the fd check and the later assignment cannot interleave with another
    // create or a close.
    std::lock_guard open(state.openLock);
    if (state.fd >= 0) return CompleteRequest(irp, STATUS_ACCESS_DENIED);
    int fd = -1;
    NTSTATUS status = OpenTty(state.path, &fd);
    if (!NT_SUCCESS(status)) return CompleteRequest(irp, status);
    std::unique_ptr<ModemLines> lines =
        state.modemLines ? state.modemLines(fd) : OpenTtyModemLines(fd);
    if (lines == nullptr) {
        close(fd);
        return CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES);
    }
    {
        // Settings kept outside the tty are reset, so each open starts with zero time-outs and no
        // stored flow control, matching the tty MakeRaw just set up.
        std::lock_guard settings(state.settingsLock);
        state.timeouts = SERIAL_TIMEOUTS{};
        state.chars = SERIAL_CHARS{};
        state.handFlow = SERIAL_HANDFLOW{};
    }
    // The channels and the monitor are readied before fd is published, so a request that sees fd
    // >= 0 finds them open.
    state.reads.Reopen();
    state.writes.Reopen();
    state.monitor.Open(lines.get());
    // fd and lines are published together under the exclusive lock, so a request holding it shared
    // never sees one without the other.
    std::unique_lock exclusive(state.fdLock);
    state.lines = std::move(lines);
    state.fd = fd;
    return CompleteRequest(irp, STATUS_SUCCESS);
}

// The handle's requests still waiting or running end with STATUS_CANCELLED.
NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
    PortState& state = StateOf(device);
    // Cleanup only ends pending work; the tty stays open until the close request.
    state.monitor.CancelWait();
    state.reads.Abort();
    state.writes.Abort();
    return CompleteRequest(irp, STATUS_SUCCESS);
}

// Ends what still runs on the tty and closes it; nothing when it is not open.
void CloseTty(PortState& state) {
    std::lock_guard open(state.openLock);
    if (state.fd < 0) return;
    // Running work is ended before the exclusive lock is taken, since that lock waits for every
    // request still holding fdLock shared.
    state.reads.Shutdown();
    state.writes.Shutdown();
    state.monitor.Close();
    std::unique_lock exclusive(state.fdLock);
    // The line source goes first because it was made over fd and must not outlive it.
    state.lines.reset();
    // Exclusive use ends with this open, even if another descriptor keeps the tty alive.
    ioctl(state.fd, TIOCNXCL);
    close(state.fd);
    state.fd = -1;
}

NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
    CloseTty(StateOf(device));
    return CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
    driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    driver->MajorFunction[IRP_MJ_PNP] = serial::DispatchPortPnp;
    driver->MajorFunction[IRP_MJ_POWER] = serial::DispatchPortPower;
    return STATUS_SUCCESS;
}

}  // namespace

PDRIVER_OBJECT LoadDriver() {
    NTSTATUS status;
    // The load status is not passed on; a failure shows only as a null driver.
    return nt::hosted::LoadBuiltinDriver("PosixSerial", DriverEntry, nullptr, &status);
}

std::unique_ptr<PosixPort> PosixPort::Create(PDRIVER_OBJECT driver, int number,
                                             const std::string& devicePath,
                                             PosixPortOptions options) {
    auto state = std::make_unique<PortState>();
    // Port numbers start at 1. A channel that failed to initialise stops creation before any
    // device exists.
    if (number < 1 || !state->reads.Ready() || !state->writes.Ready()) return nullptr;
    state->path = devicePath;
    state->modemLines = std::move(options.modemLines);
    PDEVICE_OBJECT device = serial::CreatePortDevice(driver, "PosixSerial", "POSIXSERIAL\\PORT",
                                                     number, sizeof(PortExtension));
    if (device == nullptr) return nullptr;
    // Ownership leaves the unique_ptr only once the device exists, so a failed device creation
    // frees the state.
    PortState* raw = state.release();
    static_cast<PortExtension*>(device->DeviceExtension)->state = raw;
    return std::unique_ptr<PosixPort>(new PosixPort(device, raw));
}

PosixPort::~PosixPort() {
    // The tty is closed before the device is deleted, and the state is freed last, since CloseTty
    // uses its locks and channels.
    CloseTty(*state_);
    IoDeleteDevice(device_);
    delete state_;
}

bool PosixPort::IsOpen() const {
    // Taken shared so the answer cannot race a create or close writing fd.
    std::shared_lock shared(state_->fdLock);
    return state_->fd >= 0;
}

}  // namespace serial::posix
