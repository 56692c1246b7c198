// The remove lock: counts holds on a reader so that removal can wait for the last one.
// IoCount starts at 1 (a bias that only the removal gives up), so it reaches 0 exactly once.
#include <atomic>

#include "smclib/smclib.h"

namespace {
std::atomic_ref<LONG> Count(PSMARTCARD_EXTENSION ext) {
    return std::atomic_ref<LONG>(ext->OsData->RemoveLock.IoCount);
}
std::atomic_ref<BOOLEAN> Removed(PSMARTCARD_EXTENSION ext) {
    return std::atomic_ref<BOOLEAN>(ext->OsData->RemoveLock.Removed);
}
}  // namespace

NTSTATUS SmartcardAcquireRemoveLock(PSMARTCARD_EXTENSION ext) {
    Count(ext).fetch_add(1);
    if (Removed(ext).load()) {
        SmartcardReleaseRemoveLock(ext);
        return STATUS_DELETE_PENDING;
    }
    return STATUS_SUCCESS;
}

void SmartcardReleaseRemoveLock(PSMARTCARD_EXTENSION ext) {
    if (Count(ext).fetch_sub(1) == 1) {
        KeSetEvent(&ext->OsData->RemoveLock.Idle, IO_NO_INCREMENT, FALSE);
    }
}

void SmartcardReleaseRemoveLockAndWait(PSMARTCARD_EXTENSION ext) {
    Removed(ext).store(TRUE);
    SmartcardReleaseRemoveLock(ext);  // the caller's hold
    SmartcardReleaseRemoveLock(ext);  // the bias
    KeWaitForSingleObject(&ext->OsData->RemoveLock.Idle, Executive, KernelMode, FALSE, nullptr);
}
