// Events and waits. Waiters sleep on one of a fixed set of condition variables chosen by the
// object's address, so dispatcher objects stay plain words in zero-filled driver memory.
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>

#include "internal.h"

namespace {

struct Bucket {
    std::mutex lock;
    std::condition_variable wake;
};
// 64 buckets for all objects, so unrelated objects can share one. That is why wakes use notify_all
// and every waiter checks its own object again.
std::array<Bucket, 64> gBuckets;

Bucket& BucketOf(const void* object) {
    return gBuckets[std::hash<const void*>{}(object) % gBuckets.size()];
}

// An atomic view of a plain LONG inside driver memory, so a zero-filled event needs no
// construction.
std::atomic_ref<LONG> Signal(DISPATCHER_HEADER& header) {
    return std::atomic_ref<LONG>(header.SignalState);
}

}  // namespace

using namespace nt::internal;

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    event->Header.Type = static_cast<UCHAR>(type);
    Signal(event->Header).store(state ? 1 : 0);
}

LONG KeSetEvent(PKEVENT event, LONG, BOOLEAN) {
    Bucket& bucket = BucketOf(event);
    // The signal changes under the bucket lock. A waiter that has checked the state but not yet
    // slept cannot miss the notification.
    std::lock_guard lock(bucket.lock);
    LONG previous = Signal(event->Header).exchange(1);
    bucket.wake.notify_all();
    return previous;
}

// Clearing wakes nobody, so neither the bucket lock nor a notify is needed.
void KeClearEvent(PKEVENT event) { Signal(event->Header).store(0); }

LONG KeResetEvent(PKEVENT event) { return Signal(event->Header).exchange(0); }

LONG KeReadStateEvent(PKEVENT event) { return Signal(event->Header).load(); }

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               LARGE_INTEGER* timeout) {
    // A zero time-out only polls, which is allowed at any IRQL.
    bool mayBlock = timeout == nullptr || timeout->QuadPart != 0;
    if (mayBlock && KeGetCurrentIrql() >= DISPATCH_LEVEL) {
        Fault("KeWaitForSingleObject with a time-out at IRQL %u (a wait at DISPATCH_LEVEL)",
              KeGetCurrentIrql());
    }
    auto* header = static_cast<DISPATCHER_HEADER*>(object);
    bool hasDeadline = timeout != nullptr;
    // A negative relative time-out becomes an absolute deadline before the loop, so wakes for
    // other objects do not stretch the wait.
    LONGLONG deadline = hasDeadline ? Deadline(timeout->QuadPart) : 0;
    Bucket& bucket = BucketOf(object);
    std::unique_lock lock(bucket.lock);
    for (;;) {
        if (Signal(*header).load() > 0) {
            // A synchronization event resets as it satisfies a waiter, so only one waiter gets
            // each signal; a notification event stays set for all.
            if (header->Type == SynchronizationEvent) Signal(*header).store(0);
            return STATUS_SUCCESS;
        }
        if (!hasDeadline) {
            bucket.wake.wait(lock);
            continue;
        }
        LONGLONG now = Now();
        if (now >= deadline) return STATUS_TIMEOUT;
        // This may return early, either spuriously or for another object in the bucket; the loop
        // checks the state and the deadline again.
        bucket.wake.wait_for(lock, std::chrono::nanoseconds((deadline - now) * 100));
    }
}
