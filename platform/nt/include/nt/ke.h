// Kernel services: interrupt request level, spin locks, events, waits, delays and the clock.
//
// IRQL is tracked per thread. Waiting with a non-zero time-out or sleeping at DISPATCH_LEVEL or
// above is a verifier fault, as is releasing spin locks out of order. All times come from the one
// kernel clock (see nt/hosted/kernel.h for its tick length).
#pragma once

#include "nt/ntdef.h"

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;

using KPROCESSOR_MODE = CCHAR;
inline constexpr KPROCESSOR_MODE KernelMode = 0;
inline constexpr KPROCESSOR_MODE UserMode = 1;

enum KWAIT_REASON { Executive = 0, Suspended = 5, UserRequest = 6 };

NTKERNELAPI KIRQL KeGetCurrentIrql();
NTKERNELAPI void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
NTKERNELAPI void KeLowerIrql(KIRQL newIrql);

// A spin lock is one pointer-sized word, zero when free; it can live in zero-filled memory.
using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;
NTKERNELAPI void KeInitializeSpinLock(PKSPIN_LOCK lock);
// Raises to DISPATCH_LEVEL and takes the lock; the previous level is returned in *oldIrql.
NTKERNELAPI void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql);
// Releases the lock (which must be the last one this thread took) and returns to newIrql.
NTKERNELAPI void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql);
NTKERNELAPI void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
NTKERNELAPI void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);

// Dispatcher objects start with this header so that one wait call serves every kind.
struct DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Reserved[3];
    LONG SignalState;
};

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };

// A notification event stays signalled until reset; a synchronization event releases one
// waiter and resets itself.
struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;

NTKERNELAPI void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Returns the previous state. The Wait argument is accepted and ignored.
NTKERNELAPI LONG KeSetEvent(PKEVENT event, LONG increment, BOOLEAN wait);
NTKERNELAPI void KeClearEvent(PKEVENT event);
NTKERNELAPI LONG KeResetEvent(PKEVENT event);
NTKERNELAPI LONG KeReadStateEvent(PKEVENT event);

// Waits until the object is signalled (STATUS_SUCCESS) or the time-out passes (STATUS_TIMEOUT).
// timeout: null = no time-out; negative = relative, positive = absolute system time, both in
// 100-ns units; zero tests the state without waiting (allowed at DISPATCH_LEVEL).
NTKERNELAPI NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason,
                                           KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                                           LARGE_INTEGER* timeout);

// Sleeps for the interval (negative = relative, in 100-ns units); passive or APC level only.
NTKERNELAPI NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                                            LARGE_INTEGER* interval);
// Busy-waits for the given microseconds without giving up the processor.
NTKERNELAPI void KeStallExecutionProcessor(ULONG microSeconds);
// Length of one clock tick in 100-ns units.
NTKERNELAPI ULONG KeQueryTimeIncrement();
// System time in 100-ns units since the kernel started.
NTKERNELAPI void KeQuerySystemTime(LARGE_INTEGER* currentTime);
// Clock ticks since the kernel started.
NTKERNELAPI void KeQueryTickCount(LARGE_INTEGER* tickCount);
