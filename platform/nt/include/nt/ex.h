// Executive services: non-paged pool with tags and system work items.
//
// Pool blocks are tracked by tag and by the driver in whose context they were allocated; the
// verifier reports blocks still allocated when that driver's last device is deleted, frees of
// unknown blocks and tag mismatches. Fresh blocks are filled with a pattern, not zeroed.
#pragma once

#include "nt/ntdef.h"

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

NTKERNELAPI PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
NTKERNELAPI PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes);
NTKERNELAPI void ExFreePoolWithTag(PVOID block, ULONG tag);
NTKERNELAPI void ExFreePool(PVOID block);

using PWORKER_THREAD_ROUTINE = void (*)(PVOID parameter);

// A work item lives in the caller's memory (for example a device extension); it must stay there
// until its routine has started.
struct WORK_QUEUE_ITEM {
    LIST_ENTRY List;
    PWORKER_THREAD_ROUTINE WorkerRoutine;
    PVOID Parameter;
};
using PWORK_QUEUE_ITEM = WORK_QUEUE_ITEM*;

enum WORK_QUEUE_TYPE { CriticalWorkQueue = 0, DelayedWorkQueue = 1 };

NTKERNELAPI void ExInitializeWorkItem(PWORK_QUEUE_ITEM item, PWORKER_THREAD_ROUTINE routine,
                                      PVOID parameter);
// Runs the routine at passive level on a system worker thread. Queueing an item that is still
// queued is a verifier fault.
NTKERNELAPI void ExQueueWorkItem(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE queueType);
