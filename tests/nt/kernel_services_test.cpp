// Events, waits, the clock, work items and the event log.
#include <gtest/gtest.h>

#include <thread>

#include "kernel_fixture.h"
#include "nt/hosted/eventlog.h"
#include "nt/hosted/pnp.h"
#include "nt/wdm.h"

namespace {

// A synchronization event created signalled is used up by the first zero-time-out wait, so the
// second wait times out. KeSetEvent then returns the previous state, 0, and leaves the event
// signalled again, so the read gives 1.
TEST_F(KernelTest, SynchronizationEventReleasesOneWaiterAndResets) {
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, TRUE);
    LARGE_INTEGER zero{0};
    // A zero time-out only polls: the wait returns at once, with STATUS_TIMEOUT if the event is
    // not signalled.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    EXPECT_EQ(KeSetEvent(&event, 0, FALSE), 0);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
}

TEST_F(KernelTest, NotificationEventWakesAWaiterOnAnotherThread) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // The setter may run before or after the wait starts. Either way, the wait with a null
    // time-out has no limit and must end with STATUS_SUCCESS.
    std::thread setter([&] { KeSetEvent(&event, 0, FALSE); });
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    // Joined before the test returns, because the lambda holds a reference to the event on this
    // stack.
    setter.join();
    // A notification event stays signalled for every later wait.
    LARGE_INTEGER zero{0};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
}

// Relative time-outs run in whole clock ticks and never end early.
TEST_F(KernelTest, TimeOutsAreWholeTicksAndNeverShort) {
    // Worked example: the 1 ms wait rounds up to one tick of 100000 units. The 25 ms delay is
    // 250000 units, or 2.5 ticks, which rounds up to 3 ticks, so at least 300000 units must pass.
    EXPECT_EQ(KeQueryTimeIncrement(), 100000u);  // 10 ms in 100-ns units
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER start, end;
    KeQuerySystemTime(&start);
    // A negative value is a relative time-out in 100-ns units, so -10000 is 1 ms.
    LARGE_INTEGER timeout{-10000};  // 1 ms asked
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    KeQuerySystemTime(&end);
    EXPECT_GE(end.QuadPart - start.QuadPart, 100000);  // one whole tick

    KeQuerySystemTime(&start);
    LARGE_INTEGER interval{-250000};  // 25 ms asked: three ticks
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
    KeQuerySystemTime(&end);
    EXPECT_GE(end.QuadPart - start.QuadPart, 300000);
}

TEST_F(KernelTest, WorkItemRunsAtPassiveLevelOnAWorkerThread) {
    struct Context {
        KEVENT done;
        // Starts at DISPATCH_LEVEL, so the PASSIVE_LEVEL check passes only if the routine actually
        // wrote this field.
        KIRQL irql = DISPATCH_LEVEL;
        std::thread::id thread;
    } context;
    KeInitializeEvent(&context.done, NotificationEvent, FALSE);
    WORK_QUEUE_ITEM item;
    ExInitializeWorkItem(
        &item,
        [](PVOID parameter) {
            auto* c = static_cast<Context*>(parameter);
            c->irql = KeGetCurrentIrql();
            c->thread = std::this_thread::get_id();
            KeSetEvent(&c->done, 0, FALSE);
        },
        &context);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);  // queued from a completion routine, say
    ExQueueWorkItem(&item, DelayedWorkQueue);
    KeLowerIrql(old);
    // The context lives on this stack, so the test must not return before the routine signals
    // done.
    KeWaitForSingleObject(&context.done, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(context.irql, PASSIVE_LEVEL);
    EXPECT_NE(context.thread, std::this_thread::get_id());
}

// The table ends with the zero/nullptr entry. The code maps to the text the event log attaches to
// a matching entry.
const MESSAGE_TABLE_ENTRY kMessages[] = {{MakeStatus(0xC0AA0001), "Text of the event.\r\n"},
                                         {0, nullptr}};

// An entry that does nothing: the driver exists only to own the log entries.
NTSTATUS QuietEntry(PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; }

TEST_F(KernelTest, EventLogRecordsCodeObjectDumpAndText) {
    NTSTATUS status;
    PDRIVER_OBJECT driver = nt::hosted::LoadBuiltinDriver("logger", QuietEntry, kMessages, &status);
    ASSERT_NE(driver, nullptr);
    auto* packet = static_cast<PIO_ERROR_LOG_PACKET>(
        IoAllocateErrorLogEntry(driver, sizeof(IO_ERROR_LOG_PACKET)));
    ASSERT_NE(packet, nullptr);
    packet->ErrorCode = MakeStatus(0xC0AA0001);
    // DumpDataSize is counted in bytes, so 4 bytes is one ULONG, which matches the single-element
    // dumpData checked below.
    packet->DumpDataSize = 4;
    packet->DumpData[0] = 0xC000016C;
    IoWriteErrorLogEntry(packet);
    auto log = nt::hosted::EventLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, MakeStatus(0xC0AA0001));
    EXPECT_EQ(log[0].object, driver);
    EXPECT_EQ(log[0].source, "logger");
    EXPECT_EQ(log[0].dumpData, std::vector<ULONG>{0xC000016C});
    EXPECT_EQ(log[0].text, "Text of the event.\r\n");
    // An entry size of 255 bytes is refused with nullptr.
    EXPECT_EQ(IoAllocateErrorLogEntry(driver, 255), nullptr);
}

}  // namespace
