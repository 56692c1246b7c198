/*
 * Plays a serial port for the driver under test: a built-in driver whose dispatch routines answer
 * reads, writes and device-control requests from a per-device Script, and add one text line per
 * request to its trace. The ScriptedPort constructor creates the device and puts a heap-allocated
 * Script pointer in its extension. ScriptOf recovers that Script for every dispatch routine and
 * every test-side setter, and all Script fields are read and written under its mutex. Hooks are
 * copied out under the lock and run without it. A wait-on-mask request is parked in pendingWait
 * until a new wait mask or SetModemStatus completes it.
 */
#include "scripted_port.h"

#include <cstdio>
#include <cstring>

#include "nt/hosted/pnp.h"
#include "serial/ntddser.h"
#include "smclib/smclib.h"

namespace {

// State shared by the dispatch routines, which run on the driver's side, and the ScriptedPort
// setters, which run on the test's side; each access takes lock.
struct Script {
    std::mutex lock;
    // One entry per request in arrival order, formatted by Describe, DispatchWrite or
    // DispatchRead.
    std::vector<std::string> trace;
    std::deque<UCHAR> pending;       // bytes the device will send, in order
    std::deque<size_t> chunks;       // bytes each coming read may deliver at most
    bool echoWrites = false;
    std::deque<UCHAR> echo;          // bytes written, to be read back first
    // Control codes that must fail, looked up before any code-specific handling, so a failing
    // SET_WAIT_MASK or WAIT_ON_MASK leaves waitMask and pendingWait unchanged.
    std::map<ULONG, NTSTATUS> failures;
    std::function<void(ULONG)> readHook;
    std::function<void(ULONG)> controlHook;
    // Zero means no events are waited for, and WAIT_ON_MASK is refused while it is zero;
    // SetModemStatus masks its events with it.
    ULONG waitMask = 0;
    // SetModemStatus XORs the new status against this value to find which lines changed.
    ULONG modem = SERIAL_DSR_STATE | SERIAL_CTS_STATE;
    // Holds at most one parked wait-on-mask IRP; whoever completes it first clears it under the
    // lock, so it is completed once.
    PIRP pendingWait = nullptr;
};

// Completes a wait-on-mask with the events that occurred.
void CompleteWait(PIRP wait, ULONG events) {
    *static_cast<ULONG*>(wait->AssociatedIrp.SystemBuffer) = events;
    // The completion runs at DISPATCH_LEVEL and the caller's IRQL is restored afterwards; both
    // callers release the Script lock first, because IoCompleteRequest can run completion routines
    // that call back into the port.
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    wait->IoStatus.Status = STATUS_SUCCESS;
    wait->IoStatus.Information = sizeof(ULONG);
    IoCompleteRequest(wait, IO_NO_INCREMENT);
    KeLowerIrql(irql);
}

// The extension is only sizeof(Script*) bytes and holds a pointer, hence the double dereference;
// this is valid only after the constructor has stored the Script.
Script& ScriptOf(PDEVICE_OBJECT device) { return **static_cast<Script**>(device->DeviceExtension); }

// Returns the status it sets, so a dispatch routine can return the call directly; not for IRPs
// that were marked pending.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Two lowercase hex digits per byte with no separator, e.g. {0xFF, 0x11} gives "ff11"; digits
// holds two digits and the terminator, and a count of zero gives an empty string.
std::string Hex(const UCHAR* bytes, size_t count) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Copies an unaligned ULONG from the given byte offset; the buffer must hold offset plus four
// bytes.
ULONG Ulong(const void* buffer, size_t offset = 0) {
    ULONG value;
    std::memcpy(&value, static_cast<const UCHAR*>(buffer) + offset, sizeof value);
    return value;
}

// Builds the trace entry for a control code, reading the input buffer only for codes whose entry
// shows values; unlisted codes print as "IOCTL" with eight hex digits.
std::string Describe(ULONG code, const void* input) {
    switch (code) {
        case IOCTL_SERIAL_SET_BAUD_RATE: return "BAUD " + std::to_string(Ulong(input));
        case IOCTL_SERIAL_SET_LINE_CONTROL: {
            auto* line = static_cast<const UCHAR*>(input);
            return "LINE " + std::to_string(line[0]) + " " + std::to_string(line[1]) + " " +
                   std::to_string(line[2]);
        }
        case IOCTL_SERIAL_SET_CHARS: return "CHARS";
        case IOCTL_SERIAL_SET_TIMEOUTS:
            // Prints the ULONGs at offsets 0, 4 and 8, e.g. "TIMEOUTS 1000 0 3000".
            return "TIMEOUTS " + std::to_string(Ulong(input, 0)) + " " +
                   std::to_string(Ulong(input, 4)) + " " + std::to_string(Ulong(input, 8));
        case IOCTL_SERIAL_SET_HANDFLOW: return "HANDFLOW";
        case IOCTL_SERIAL_SET_BREAK_OFF: return "BREAK_OFF";
        case IOCTL_SERIAL_SET_DTR: return "SET_DTR";
        case IOCTL_SERIAL_SET_RTS: return "SET_RTS";
        case IOCTL_SERIAL_CLR_RTS: return "CLR_RTS";
        case IOCTL_SERIAL_PURGE: return "PURGE " + std::to_string(Ulong(input));
        case IOCTL_SERIAL_SET_WAIT_MASK: return "WAIT_MASK " + std::to_string(Ulong(input));
        case IOCTL_SERIAL_WAIT_ON_MASK: return "WAIT";
        case IOCTL_SERIAL_GET_MODEMSTATUS: return "MODEM";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "IOCTL %08x", code);
            return text;
        }
    }
}

// Runs the control hook, records the request, then fails it if FailCode named its code, or else
// handles the wait-mask, wait and modem-status codes; every other code succeeds with no output.
NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
    Script& script = ScriptOf(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    std::function<void(ULONG)> hook;
    {
        std::lock_guard hookLock(script.lock);
        hook = script.controlHook;
    }
    if (hook) hook(code);
    std::unique_lock lock(script.lock);
    // The entry is recorded before the failure lookup, so failed requests still appear in the
    // trace.
    script.trace.push_back(Describe(code, irp->AssociatedIrp.SystemBuffer));
    auto failure = script.failures.find(code);
    if (failure != script.failures.end()) {
        lock.unlock();
        return Complete(irp, failure->second);
    }
    switch (code) {
        case IOCTL_SERIAL_SET_WAIT_MASK: {
            script.waitMask = Ulong(irp->AssociatedIrp.SystemBuffer);
            // The parked wait is taken and cleared under the lock, then completed with zero events
            // only after unlocking.
            PIRP wait = script.pendingWait;
            script.pendingWait = nullptr;
            lock.unlock();
            // A new mask ends the wait in progress, with no events.
            if (wait != nullptr) CompleteWait(wait, 0);
            return Complete(irp, STATUS_SUCCESS);
        }
        case IOCTL_SERIAL_WAIT_ON_MASK:
            // Refused when no mask is set or a wait is already parked, which keeps a single wait
            // outstanding.
            if (script.waitMask == 0 || script.pendingWait != nullptr) {
                lock.unlock();
                return Complete(irp, STATUS_INVALID_PARAMETER);
            }
            // The IRP is marked pending before pendingWait exposes it. The lock stays held until
            // return, so SetModemStatus cannot complete the IRP before STATUS_PENDING is returned.
            IoMarkIrpPending(irp);
            script.pendingWait = irp;
            return STATUS_PENDING;
        case IOCTL_SERIAL_GET_MODEMSTATUS: {
            *static_cast<ULONG*>(irp->AssociatedIrp.SystemBuffer) = script.modem;
            lock.unlock();
            return Complete(irp, STATUS_SUCCESS, sizeof(ULONG));
        }
        default:
            lock.unlock();
            return Complete(irp, STATUS_SUCCESS);
    }
}

// Records the written bytes as hex and always reports the full length as written; with echo on,
// the bytes also go to echo for the reads that follow.
NTSTATUS DispatchWrite(PDEVICE_OBJECT device, PIRP irp) {
    Script& script = ScriptOf(device);
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    std::lock_guard lock(script.lock);
    auto* bytes = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    script.trace.push_back("WRITE " + Hex(bytes, length));
    if (script.echoWrites) script.echo.insert(script.echo.end(), bytes, bytes + length);
    return Complete(irp, STATUS_SUCCESS, length);
}

// Serves a read from echo first, then from pending. A read that gets fewer bytes than asked
// completes with those bytes and STATUS_TIMEOUT, the way a serial read that times out ends; a
// zero-length read succeeds with nothing.
NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) {
    Script& script = ScriptOf(device);
    ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    std::function<void(ULONG)> hook;
    {
        std::lock_guard lock(script.lock);
        hook = script.readHook;
    }
    if (hook) hook(length);
    std::lock_guard lock(script.lock);
    script.trace.push_back("READ " + std::to_string(length));
    auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
    // While echo bytes remain, pending and chunks are left alone, so chunk limits apply only to
    // reads served from pending.
    if (!script.echo.empty()) {
        size_t count = std::min<size_t>(script.echo.size(), length);
        for (size_t i = 0; i < count; ++i) {
            buffer[i] = script.echo.front();
            script.echo.pop_front();
        }
        return Complete(irp, count < length ? STATUS_TIMEOUT : STATUS_SUCCESS, count);
    }
    size_t available = script.pending.size();
    // Each QueueRead adds one chunk, so a read takes at most one queued answer. For example, after
    // QueueRead({1,2}) and QueueRead({3}), a read of 3 returns 1 and 2 with STATUS_TIMEOUT, and
    // the next read of 1 returns 3. Bytes a read leaves behind stay in pending and are counted
    // against the next chunk's limit; with no chunk left, all of pending is available.
    if (!script.chunks.empty()) {
        available = std::min(available, script.chunks.front());
        script.chunks.pop_front();
    }
    size_t count = std::min<size_t>(available, length);
    for (size_t i = 0; i < count; ++i) {
        buffer[i] = script.pending.front();
        script.pending.pop_front();
    }
    return Complete(irp, count < length ? STATUS_TIMEOUT : STATUS_SUCCESS, count);
}

// Create, close and PnP requests all succeed with nothing else done.
NTSTATUS DispatchOk(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

NTSTATUS DispatchPower(PDEVICE_OBJECT, PIRP irp) {
    // PoStartNextPowerIrp is called before the power IRP is completed, as WDM requires for each
    // power IRP a driver completes.
    PoStartNextPowerIrp(irp);
    return Complete(irp, STATUS_SUCCESS);
}

// Only fills the dispatch table; devices are made by the ScriptedPort constructor.
NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchOk;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchOk;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchOk;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
    driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
    driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
    return STATUS_SUCCESS;
}

}  // namespace

// If loading the driver or IoCreateDevice fails, device_ is left null and no Script is allocated;
// the destructor checks for this.
ScriptedPort::ScriptedPort() {
    NTSTATUS status;
    PDRIVER_OBJECT driver = nt::hosted::LoadBuiltinDriver("scripted", Entry, nullptr, &status);
    if (driver == nullptr ||
        !NT_SUCCESS(IoCreateDevice(driver, sizeof(Script*), nullptr, FILE_DEVICE_SERIAL_PORT, 0,
                                   FALSE, &device_))) {
        device_ = nullptr;
        return;
    }
    *static_cast<Script**>(device_->DeviceExtension) = new Script;
    nt::hosted::ReportPhysicalDevice(device_, "SCRIPTED\\PORT\\1");
}

ScriptedPort::~ScriptedPort() {
    if (device_ == nullptr) return;
    // The Script is freed before the device that points to it is deleted.
    delete &ScriptOf(device_);
    IoDeleteDevice(device_);
}

// Appends the bytes and one chunk limit equal to their count. An empty vector adds a zero chunk,
// which makes one read return nothing with STATUS_TIMEOUT.
void ScriptedPort::QueueRead(const std::vector<UCHAR>& bytes) {
    Script& script = ScriptOf(device_);
    std::lock_guard lock(script.lock);
    script.pending.insert(script.pending.end(), bytes.begin(), bytes.end());
    script.chunks.push_back(bytes.size());
}

// Turning echo off keeps bytes already in echo, and later reads still return them first.
void ScriptedPort::EchoWrites(bool echo) {
    Script& script = ScriptOf(device_);
    std::lock_guard lock(script.lock);
    script.echoWrites = echo;
}

void ScriptedPort::SetControlHook(std::function<void(ULONG code)> hook) {
    Script& script = ScriptOf(device_);
    std::lock_guard lock(script.lock);
    script.controlHook = std::move(hook);
}

void ScriptedPort::SetReadHook(std::function<void(ULONG length)> hook) {
    Script& script = ScriptOf(device_);
    std::lock_guard lock(script.lock);
    script.readHook = std::move(hook);
}

// The XOR finds the lines that changed. For example, going from DSR|CTS to DSR alone changes CTS
// and gives SERIAL_EV_CTS, which is kept only if the wait mask has it. When nothing is left, a
// parked wait stays parked.
void ScriptedPort::SetModemStatus(ULONG status) {
    Script& script = ScriptOf(device_);
    PIRP wait = nullptr;
    ULONG events = 0;
    {
        std::lock_guard lock(script.lock);
        ULONG changed = script.modem ^ status;
        script.modem = status;
        if (changed & SERIAL_CTS_STATE) events |= SERIAL_EV_CTS;
        if (changed & SERIAL_DSR_STATE) events |= SERIAL_EV_DSR;
        events &= script.waitMask;
        if (events != 0) {
            wait = script.pendingWait;
            script.pendingWait = nullptr;
        }
    }
    if (wait != nullptr) CompleteWait(wait, events);
}

// A second call for the same code replaces the status.
void ScriptedPort::FailCode(ULONG code, NTSTATUS status) {
    Script& script = ScriptOf(device_);
    std::lock_guard lock(script.lock);
    script.failures[code] = status;
}

// Returns a copy taken under the lock, so it is stable while the dispatch routines go on
// appending.
std::vector<std::string> ScriptedPort::Trace() {
    Script& script = ScriptOf(device_);
    std::lock_guard lock(script.lock);
    return script.trace;
}

void ScriptedPort::ClearTrace() {
    Script& script = ScriptOf(device_);
    std::lock_guard lock(script.lock);
    script.trace.clear();
}
