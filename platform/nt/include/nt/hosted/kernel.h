// The hosted kernel's own controls, for tests and tools: start and stop, the clock, the
// verifier, fault injection and status names. Not part of the platform's driver interface.
#pragma once

#include <functional>
#include <string>

#include "nt/ntdef.h"

namespace nt::hosted {

// Called with a clear message when the verifier catches a driver fault. The default prints the
// message and aborts, as a bug check would; tests install one that fails the test.
using VerifierHandler = std::function<void(const std::string& message)>;

struct KernelOptions {
    ULONG tickMs = 10;           // clock tick; KeQueryTimeIncrement reports it in 100-ns units
    VerifierHandler onFault;     // empty: print and abort
};

// Starts the kernel: clock, dispatcher, delayed work queue, empty object tables.
void StartKernel(const KernelOptions& options = {});
// Stops the worker thread, unloads drivers still loaded and reports, through the verifier,
// every device, request and pool block still alive. Returns the number of such faults.
int StopKernel();
bool KernelRunning();

// Reports a fault through the verifier handler.
void VerifierFault(const std::string& message);
// Verifier faults reported since the kernel started.
int VerifierFaultCount();

// Fault injection: each call arms the next `count` matching operations to fail.
void FailPoolAllocations(ULONG tag, int count = 1);
void FailDeviceCreation(NTSTATUS status, int count = 1);
void FailAttach(int count = 1);
void FailIrpAllocation(int count = 1);
void FailPowerRequests(int count = 1);
void ClearInjectedFaults();

// The platform's name of a status ("STATUS_TIMEOUT"), or its hexadecimal value.
std::string StatusName(NTSTATUS status);

// Number of pool blocks currently allocated with the tag (0 when none).
int PoolBlocksWithTag(ULONG tag);

}  // namespace nt::hosted
