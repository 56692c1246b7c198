// Interrupt request level per thread, and spin locks with ordered release.
#include <algorithm>
#include <thread>
#include <vector>

#include "internal.h"

namespace nt::internal {
namespace {

// IRQL is tracked per thread and starts at PASSIVE_LEVEL.
thread_local KIRQL tIrql = PASSIVE_LEVEL;
// The spin locks this thread holds, in acquisition order. Release expects the most recent one
// first.
thread_local std::vector<const KSPIN_LOCK*> tHeld;
// A distinct non-zero word per thread marks the owner of a taken spin lock.
thread_local char tOwnerToken;

// Each thread's thread_local has a distinct, non-zero address, which is stored in a taken lock's
// word. A word of zero means the lock is free.
ULONG_PTR Self() { return reinterpret_cast<ULONG_PTR>(&tOwnerToken); }

}  // namespace

int HeldSpinLocks() { return static_cast<int>(tHeld.size()); }

bool HoldsSpinLock(const KSPIN_LOCK* lock) {
    return std::find(tHeld.begin(), tHeld.end(), lock) != tHeld.end();
}

void ResetThreadState() {
    tIrql = PASSIVE_LEVEL;
    tHeld.clear();
}

}  // namespace nt::internal

using namespace nt::internal;

KIRQL KeGetCurrentIrql() { return tIrql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
    // Both raising and lowering report a wrong direction but still set the new IRQL.
    if (newIrql < tIrql) Fault("KeRaiseIrql to %u from the higher IRQL %u", newIrql, tIrql);
    *oldIrql = tIrql;
    tIrql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
    if (newIrql > tIrql) Fault("KeLowerIrql to %u from the lower IRQL %u", newIrql, tIrql);
    // Dropping below DISPATCH_LEVEL while holding a spin lock is reported.
    if (newIrql < DISPATCH_LEVEL && !tHeld.empty()) {
        Fault("IRQL lowered to %u while %zu spin lock(s) are held", newIrql, tHeld.size());
    }
    tIrql = newIrql;
}

void KeInitializeSpinLock(PKSPIN_LOCK lock) { std::atomic_ref<KSPIN_LOCK>(*lock).store(0); }

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) {
    if (tIrql < DISPATCH_LEVEL) Fault("spin lock %p taken below DISPATCH_LEVEL", (void*)lock);
    // Re-acquiring a held lock is caught before spinning, since the thread would otherwise spin
    // forever on its own lock.
    if (HoldsSpinLock(lock)) {
        Fault("spin lock %p taken again by the thread that holds it", (void*)lock);
        return;
    }
    std::atomic_ref<KSPIN_LOCK> word(*lock);
    for (;;) {
        KSPIN_LOCK expected = 0;
        // A failed compare_exchange_weak overwrites expected, which is why it is reset to 0 on
        // every pass. Spurious failures simply retry.
        if (word.compare_exchange_weak(expected, Self(), std::memory_order_acquire)) break;
        std::this_thread::yield();
    }
    tHeld.push_back(lock);
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) {
    // An out-of-order release is reported but the lock is still removed and freed. Releasing a
    // lock the thread does not hold is reported and leaves the lock word untouched.
    if (tHeld.empty() || tHeld.back() != lock) {
        if (HoldsSpinLock(lock)) {
            Fault("spin lock %p released out of order (the last lock taken is %p)", (void*)lock,
                  (const void*)tHeld.back());
            tHeld.erase(std::find(tHeld.begin(), tHeld.end(), lock));
        } else {
            Fault("spin lock %p released by a thread that does not hold it", (void*)lock);
            return;
        }
    } else {
        tHeld.pop_back();
    }
    std::atomic_ref<KSPIN_LOCK>(*lock).store(0, std::memory_order_release);
}

// IRQL is raised before the lock is taken. KeReleaseSpinLock reverses the order, releasing before
// lowering, which avoids the fault in KeLowerIrql.
void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql) {
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    KeAcquireSpinLockAtDpcLevel(lock);
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql) {
    KeReleaseSpinLockFromDpcLevel(lock);
    KeLowerIrql(newIrql);
}
