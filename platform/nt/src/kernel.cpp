// Start and stop of the hosted kernel, the verifier's report path and fault injection.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "internal.h"

namespace nt::internal {
namespace {

// Holds the hosted kernel's global state: failure counters that the Fail calls set and the Take
// checks use up under one mutex, the verifier handler and fault count, the running flag and each
// thread's current driver. StartKernel installs the handler and resets faults, tables, event log
// and interfaces, then starts the work queue. StopKernel stops the queue, reports leaks, unloads
// drivers and resets again. VerifierFault counts each report and passes it to the handler, or
// prints it and aborts when no handler is set.
struct Faults {
    std::map<ULONG, int> pool;  // tag -> allocations left to fail
    int deviceCreation = 0;
    NTSTATUS deviceCreationStatus = STATUS_INSUFFICIENT_RESOURCES;
    int attach = 0;
    int irpAllocation = 0;
    int powerRequests = 0;
};

std::mutex gFaultsLock;
Faults gFaults;
std::mutex gHandlerLock;
hosted::VerifierHandler gHandler;
// StopKernel subtracts its value at entry, so it returns only the faults raised during its own
// teardown.
std::atomic<int> gFaultCount{0};
std::atomic<bool> gRunning{false};
// Per thread, so code on different threads carries its own driver context; DriverScope sets it and
// restores it.
thread_local PDRIVER_OBJECT tCurrentDriver = nullptr;

// With counter 3 the next three calls return true and leave it at 0; a count of zero or less never
// fails anything.
bool Take(int& counter) {
    std::lock_guard lock(gFaultsLock);
    if (counter <= 0) return false;
    --counter;
    return true;
}

}  // namespace

void Fault(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hosted::VerifierFault(text);
}

PDRIVER_OBJECT CurrentDriver() { return tCurrentDriver; }

DriverScope::DriverScope(PDRIVER_OBJECT driver) : previous_(tCurrentDriver) {
    tCurrentDriver = driver;
}
DriverScope::~DriverScope() { tCurrentDriver = previous_; }

std::recursive_mutex& ObjectLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool TakePoolFault(ULONG tag) {
    std::lock_guard lock(gFaultsLock);
    auto it = gFaults.pool.find(tag);
    if (it == gFaults.pool.end() || it->second <= 0) return false;
    --it->second;
    return true;
}
bool TakeDeviceCreationFault(NTSTATUS* status) {
    std::lock_guard lock(gFaultsLock);
    if (gFaults.deviceCreation <= 0) return false;
    --gFaults.deviceCreation;
    *status = gFaults.deviceCreationStatus;
    return true;
}
bool TakeAttachFault() { return Take(gFaults.attach); }
bool TakeIrpAllocationFault() { return Take(gFaults.irpAllocation); }
bool TakePowerRequestFault() { return Take(gFaults.powerRequests); }

}  // namespace nt::internal

namespace nt::hosted {

using namespace nt::internal;

// The handler is copied under its lock and called outside it, so a handler that reports another
// fault does not block on gHandlerLock.
void VerifierFault(const std::string& message) {
    gFaultCount.fetch_add(1);
    std::string text = "driver verifier: " + message;
    VerifierHandler handler;
    {
        std::lock_guard lock(gHandlerLock);
        handler = gHandler;
    }
    if (handler) {
        handler(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
}

int VerifierFaultCount() { return gFaultCount.load(); }

void StartKernel(const KernelOptions& options) {
    // exchange returns the previous value, so a second start is reported and changes nothing.
    if (gRunning.exchange(true)) {
        VerifierFault("the kernel was started twice");
        return;
    }
    {
        std::lock_guard lock(gHandlerLock);
        gHandler = options.onFault;
    }
    gFaultCount = 0;
    ClearInjectedFaults();
    // A tick length of 0 selects 10.
    SetTickLength(options.tickMs == 0 ? 10 : options.tickMs);
    ResetThreadState();
    ResetObjectTables();
    ResetEventLog();
    ResetInterfaces();
    StartWorkQueue();
}

int StopKernel() {
    if (!gRunning.load()) return 0;
    int before = gFaultCount.load();
    // Leaks are reported before unloading and before ResetObjectTables, which frees every
    // remaining device, request and pool block without reporting it.
    StopWorkQueue();
    ReportLeaksAtStop();
    UnloadAllDrivers();
    ResetObjectTables();
    ResetInterfaces();
    gRunning = false;
    int faults = gFaultCount.load() - before;
    // The handler is cleared last, so faults raised during teardown still reach it.
    std::lock_guard lock(gHandlerLock);
    gHandler = nullptr;
    return faults;
}

bool KernelRunning() { return gRunning.load(); }

// Replaces the remaining count for the tag rather than adding to it; a count of 0 ends failures
// for that tag.
void FailPoolAllocations(ULONG tag, int count) {
    std::lock_guard lock(gFaultsLock);
    gFaults.pool[tag] = count;
}
void FailDeviceCreation(NTSTATUS status, int count) {
    std::lock_guard lock(gFaultsLock);
    gFaults.deviceCreation = count;
    gFaults.deviceCreationStatus = status;
}
void FailAttach(int count) {
    std::lock_guard lock(gFaultsLock);
    gFaults.attach = count;
}
void FailIrpAllocation(int count) {
    std::lock_guard lock(gFaultsLock);
    gFaults.irpAllocation = count;
}
void FailPowerRequests(int count) {
    std::lock_guard lock(gFaultsLock);
    gFaults.powerRequests = count;
}
void ClearInjectedFaults() {
    std::lock_guard lock(gFaultsLock);
    gFaults = Faults{};
}

}  // namespace nt::hosted
