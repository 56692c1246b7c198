// Sleep and wake: the card is powered down at sleep, reset at wake, and a waiting client told.
#include <algorithm>

#include "scripted_reader_fixture.h"

namespace {

// Power IRPs are sent to the scripted port's physical device, and the port's trace of bytes
// written and read is inspected.
class Power : public ScriptedReaderTest {
protected:
    NTSTATUS System(SYSTEM_POWER_STATE state) {
        return nt::hosted::SetSystemPower(port_->PhysicalDevice(), state);
    }
    // Counts trace entries that match exactly, such as "WRITE 4f".
    size_t Count(const std::string& entry) {
        Trace trace = port_->Trace();
        return static_cast<size_t>(std::count(trace.begin(), trace.end(), entry));
    }
};

// The sleep writes one 0x4F, answered by the queued read. The reader is then marked sleeping, with
// a card present and a power operation active, at D3. The wake writes one 0x43 from the queued
// script and completes the pending absence wait with success. The reader is then working at D0.
TEST_F(Power, SleepPowersTheCardDownAndWakeResetsItAndTellsTheClient) {
    SetCardState(SCARD_SPECIFIC);
    port_->QueueRead({0x4F});
    ASSERT_EQ(System(PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_EQ(Count("WRITE 4f"), 1u);
    EXPECT_EQ(Reader()->ReaderPowerState, READER_POWER_SLEEPING);
    EXPECT_TRUE(Reader()->PowerOperationActive);
    EXPECT_TRUE(Reader()->CardPresentAtSleep);
    EXPECT_EQ(nt::hosted::ReportedDevicePowerState(port_->PhysicalDevice()->AttachedDevice),
              PowerDeviceD3);

    auto absent = handle_->DeviceControlAsync(IOCTL_SMARTCARD_IS_ABSENT, nullptr, 0, nullptr, 0);
    ASSERT_EQ(absent->DispatchStatus(), STATUS_PENDING);
    port_->ClearTrace();
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(WithTck({0x3B, 0x80, 0x80, 0x01}));
    ASSERT_EQ(System(PowerSystemWorking), STATUS_SUCCESS);
    EXPECT_EQ(Count("WRITE 43"), 1u);
    ASSERT_TRUE(absent->Wait(10000));
    EXPECT_EQ(absent->Status(), STATUS_SUCCESS);
    EXPECT_EQ(Reader()->ReaderPowerState, READER_POWER_WORKING);
    EXPECT_FALSE(Reader()->PowerOperationActive);
    EXPECT_EQ(nt::hosted::ReportedDevicePowerState(port_->PhysicalDevice()->AttachedDevice),
              PowerDeviceD0);
}

// With no card, the sleep writes nothing. The wake still writes 0x43, and its reads run out of
// retries with no answer, so the pending presence wait stays open until cancelled.
TEST_F(Power, SleepWithoutACardSendsNoCommandAndWakeTriesAResetAnyway) {
    SetCardState(SCARD_ABSENT);
    ASSERT_EQ(System(PowerSystemHibernate), STATUS_SUCCESS);
    EXPECT_EQ(Count("WRITE 4f"), 0u);
    EXPECT_FALSE(Reader()->CardPresentAtSleep);
    auto present = handle_->DeviceControlAsync(IOCTL_SMARTCARD_IS_PRESENT, nullptr, 0, nullptr, 0);
    ASSERT_EQ(present->DispatchStatus(), STATUS_PENDING);
    ASSERT_EQ(System(PowerSystemWorking), STATUS_SUCCESS);
    EXPECT_EQ(Count("WRITE 43"), 1u);
    EXPECT_EQ(Count("READ 33"), 101u);  // no ATR: the reset ran out of retries
    EXPECT_FALSE(present->Done());
    EXPECT_TRUE(present->Cancel());
    ASSERT_TRUE(present->Wait(10000));
}

// Working, Sleeping1 and Unspecified cause no port traffic, and a query for Sleeping3 succeeds.
TEST_F(Power, RequestsForTheStateTheReaderIsInAreAnsweredAtOnce) {
    EXPECT_EQ(System(PowerSystemWorking), STATUS_SUCCESS);
    EXPECT_EQ(System(PowerSystemSleeping1), STATUS_SUCCESS);
    EXPECT_EQ(System(PowerSystemUnspecified), STATUS_SUCCESS);
    EXPECT_TRUE(port_->Trace().empty());
    EXPECT_EQ(nt::hosted::QuerySystemPower(port_->PhysicalDevice(), PowerSystemSleeping3),
              STATUS_SUCCESS);
}

// When no device power request can be made, the sleep fails with STATUS_INSUFFICIENT_RESOURCES and
// the reader stays in the working state.
TEST_F(Power, SystemRequestFailsWhenNoDevicePowerRequestCanBeMade) {
    nt::hosted::FailPowerRequests();
    EXPECT_EQ(System(PowerSystemSleeping3), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Reader()->ReaderPowerState, READER_POWER_WORKING);
    // The remove hold of the failed request was given back: removal does not hang.
}

}  // namespace
