// System work items: one worker thread serves the delayed and critical queues in order, at
// passive level, in the context of the driver that queued each item.
#include <condition_variable>
#include <deque>
#include <thread>

#include "internal.h"

namespace nt::internal {
namespace {

// Runs system work items on one worker thread. ExQueueWorkItem appends an item together with the
// queuing thread's driver, and WorkerLoop takes items in FIFO order whatever their queue type.
// Each routine runs outside the queue lock in its driver's context, and one that returns at raised
// IRQL or holding spin locks is reported. StartWorkQueue must come before queuing; StopWorkQueue
// joins the worker once the queue is empty.
struct QueuedItem {
    PWORK_QUEUE_ITEM item;
    PDRIVER_OBJECT driver;
};

std::mutex gQueueLock;
std::condition_variable gQueueWake;
std::deque<QueuedItem> gQueue;
const WORK_QUEUE_ITEM* gRunning = nullptr;
bool gStopping = false;
std::thread gWorker;

void WorkerLoop() {
    std::unique_lock lock(gQueueLock);
    for (;;) {
        gQueueWake.wait(lock, [] { return gStopping || !gQueue.empty(); });
        // After a stop, items already queued still run; the loop ends only when the queue is
        // empty.
        if (gQueue.empty()) return;
        QueuedItem next = gQueue.front();
        gQueue.pop_front();
        PWORKER_THREAD_ROUTINE routine = next.item->WorkerRoutine;
        PVOID parameter = next.item->Parameter;
        gRunning = next.item;
        // Unlocked so the routine can queue further items without deadlock.
        lock.unlock();
        {
            DriverScope scope(next.driver);
            // The item may be freed by its own routine, so only the copies are used.
            routine(parameter);
        }
        if (KeGetCurrentIrql() != PASSIVE_LEVEL || HeldSpinLocks() != 0) {
            Fault("work item routine %p returned at IRQL %u holding %d spin lock(s)",
                  reinterpret_cast<void*>(routine), KeGetCurrentIrql(), HeldSpinLocks());
            // Resets the thread so the next item starts at passive level holding no locks.
            ResetThreadState();
        }
        lock.lock();
        gRunning = nullptr;
    }
}

}  // namespace

void StartWorkQueue() {
    std::lock_guard lock(gQueueLock);
    gStopping = false;
    gQueue.clear();
    gWorker = std::thread(WorkerLoop);
}

void StopWorkQueue() {
    {
        std::lock_guard lock(gQueueLock);
        gStopping = true;
    }
    gQueueWake.notify_all();
    if (gWorker.joinable()) gWorker.join();
}

// Half-open range [begin, begin + length); only waiting items count, not the one running.
bool WorkItemQueuedWithin(const void* begin, SIZE_T length) {
    auto* first = static_cast<const char*>(begin);
    std::lock_guard lock(gQueueLock);
    for (const QueuedItem& queued : gQueue) {
        auto* at = reinterpret_cast<const char*>(queued.item);
        if (at >= first && at < first + length) return true;
    }
    return false;
}

}  // namespace nt::internal

using namespace nt::internal;

void ExInitializeWorkItem(PWORK_QUEUE_ITEM item, PWORKER_THREAD_ROUTINE routine,
                          PVOID parameter) {
    // The hosted queue keeps items in its own deque, so these links stay null.
    item->List.Flink = nullptr;
    item->List.Blink = nullptr;
    item->WorkerRoutine = routine;
    item->Parameter = parameter;
}

void ExQueueWorkItem(PWORK_QUEUE_ITEM item, WORK_QUEUE_TYPE) {
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) Fault("work item queued above DISPATCH_LEVEL");
    std::lock_guard lock(gQueueLock);
    // A second queueing of an item still waiting is reported and ignored, so no item is ever
    // queued twice.
    for (const QueuedItem& queued : gQueue) {
        if (queued.item == item) {
            Fault("work item %p queued while it is still queued", (void*)item);
            return;
        }
    }
    if (item->WorkerRoutine == nullptr) {
        Fault("work item %p queued without a routine", (void*)item);
        return;
    }
    gQueue.push_back(QueuedItem{item, CurrentDriver()});
    gQueueWake.notify_one();
}
