// Card presence tracking on the modem lines: DSR is the reader, CTS the card.
#include <thread>

#include "scripted_reader_fixture.h"

namespace {

class CardTracking : public ScriptedReaderTest {
protected:
    // The state is read under the library's spin lock because card tracking updates it from
    // another thread.
    ULONG State() {
        KIRQL irql;
        KeAcquireSpinLock(&Smartcard()->OsData->SpinLock, &irql);
        ULONG state = Smartcard()->ReaderCapabilities.CurrentState;
        KeReleaseSpinLock(&Smartcard()->OsData->SpinLock, irql);
        return state;
    }
    std::unique_ptr<nt::hosted::PendingRequest> WaitFor(ULONG code) {
        // A wait request must stay pending until card tracking sees a change; the caller completes
        // it or cancels it.
        auto request = handle_->DeviceControlAsync(code, nullptr, 0, nullptr, 0);
        EXPECT_EQ(request->DispatchStatus(), STATUS_PENDING);
        return request;
    }
    std::u16string InterfaceName() {
        const UNICODE_STRING& name =
            reinterpret_cast<PDEVICE_EXTENSION>(Smartcard())->InterfaceName;
        // Length is in bytes, so it is divided by the size of a WCHAR to get a count of
        // characters.
        return std::u16string(name.Buffer, name.Length / sizeof(WCHAR));
    }
    bool PortClosed() {
        return KeReadStateEvent(&reinterpret_cast<PDEVICE_EXTENSION>(Smartcard())->PortClosedEvent) != 0;
    }
    // The close runs on a worker thread; wait a while for it.
    bool WaitForPortClosed() {
        // A negative time is relative and counted in 100 ns units: 10,000,000 × 10 is 10 seconds.
        LARGE_INTEGER timeout{-10'000'000LL * 10};
        return KeWaitForSingleObject(&reinterpret_cast<PDEVICE_EXTENSION>(Smartcard())->PortClosedEvent,
                                     Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
    }
};

TEST_F(CardTracking, StartingWithACardReportsItInPlace) {
    // At the start the card is reported as in place: present, but not yet reset.
    EXPECT_EQ(State(), SCARD_SWALLOWED);
    EXPECT_FALSE(PortClosed());
    EXPECT_TRUE(nt::hosted::InterfaceEnabled(InterfaceName()));
}

TEST_F(CardTracking, RemovalWakesTheClientAndEmptiesTheCard) {
    // A non-zero ATR length is set here so the test can show that removal clears it.
    Smartcard()->CardCapabilities.ATR.Length = 9;
    auto absent = WaitFor(IOCTL_SMARTCARD_IS_ABSENT);
    // DSR alone means the reader is still there but CTS, the card, is gone.
    port_->SetModemStatus(SERIAL_DSR_STATE);
    ASSERT_TRUE(absent->Wait(10000));
    EXPECT_EQ(absent->Status(), STATUS_SUCCESS);
    EXPECT_EQ(State(), SCARD_ABSENT);
    EXPECT_EQ(Smartcard()->CardCapabilities.ATR.Length, 0);
    // The wait, the status read, and a new wait.
    EXPECT_EQ(port_->Trace(), (Trace{"MODEM", "WAIT"}));

    auto present = WaitFor(IOCTL_SMARTCARD_IS_PRESENT);
    port_->SetModemStatus(SERIAL_DSR_STATE | SERIAL_CTS_STATE);
    ASSERT_TRUE(present->Wait(10000));
    EXPECT_EQ(present->Status(), STATUS_SUCCESS);
    EXPECT_EQ(State(), SCARD_SWALLOWED);
}

// The wait ends and wakes the client; a client that waits again at once is woken a second
// time when the status read that follows sets the card absent.
TEST_F(CardTracking, RemovalWakesAClientThatWaitsAgainTwice) {
    auto first = WaitFor(IOCTL_SMARTCARD_IS_ABSENT);
    std::unique_ptr<nt::hosted::PendingRequest> second;
    nt::hosted::ClientHandle* handle = handle_.get();
    // The hook runs on the modem status read that follows the completed wait, and it opens the
    // second wait from inside that read, before the new state is stored.
    port_->SetControlHook([&](ULONG code) {
        if (code != IOCTL_SERIAL_GET_MODEMSTATUS || second != nullptr) return;
        EXPECT_TRUE(first->Done());
        second = handle->DeviceControlAsync(IOCTL_SMARTCARD_IS_ABSENT, nullptr, 0, nullptr, 0);
        EXPECT_EQ(second->DispatchStatus(), STATUS_PENDING);
    });
    port_->SetModemStatus(SERIAL_DSR_STATE);
    ASSERT_TRUE(first->Wait(10000));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->Wait(10000));
    EXPECT_EQ(first->Status(), STATUS_SUCCESS);
    EXPECT_EQ(second->Status(), STATUS_SUCCESS);
    EXPECT_EQ(State(), SCARD_ABSENT);
    port_->SetControlHook(nullptr);
}

TEST_F(CardTracking, UnpluggedReaderClosesThePortAndKeepsTheCardState) {
    SetCardState(SCARD_SPECIFIC);
    auto absent = WaitFor(IOCTL_SMARTCARD_IS_ABSENT);
    // Without DSR the reader counts as unplugged: the wait ends and the port closes, but the card
    // state is kept.
    port_->SetModemStatus(0);
    ASSERT_TRUE(absent->Wait(10000));  // woken, though the card state did not change
    ASSERT_TRUE(WaitForPortClosed());
    EXPECT_EQ(State(), SCARD_SPECIFIC);
    EXPECT_FALSE(nt::hosted::InterfaceEnabled(InterfaceName()));
    // Plugged back in: nothing reopens the port until the device is started again.
    port_->SetModemStatus(SERIAL_DSR_STATE | SERIAL_CTS_STATE);
    // Raising the lines again leaves the port closed; the last traced request is the final status
    // read.
    EXPECT_TRUE(PortClosed());
    Trace trace = port_->Trace();
    EXPECT_EQ(trace.back(), "MODEM");
}

TEST_F(CardTracking, CardChangeDuringAResetUpdatesTheStateButWakesNobody) {
    auto absent = WaitFor(IOCTL_SMARTCARD_IS_ABSENT);
    port_->QueueRead({0x4F});
    port_->QueueRead({0x43});
    port_->QueueRead(WithTck({0x3B, 0x80, 0x80, 0x01}));
    ScriptedPort* port = port_.get();
    port_->SetReadHook([port](ULONG length) {
        // The card is removed (CTS drops, DSR stays) during the ATR read, so the reset fails with
        // a media change.
        if (length == 33) port->SetModemStatus(SERIAL_DSR_STATE);
    });
    Bytes atr;
    EXPECT_EQ(Power(SCARD_COLD_RESET, &atr), STATUS_MEDIA_CHANGED);
    EXPECT_EQ(State(), SCARD_ABSENT);
    // A change seen during a reset updates the state but completes no waiting request, so the test
    // cancels the wait itself to finish it.
    EXPECT_FALSE(absent->Done());
    EXPECT_TRUE(absent->Cancel());
    ASSERT_TRUE(absent->Wait(10000));
}

TEST_F(CardTracking, StopEndsTheLoopAndClosesThePort) {
    ASSERT_EQ(nt::hosted::QueryStopDevice(port_->PhysicalDevice()), STATUS_SUCCESS);
    ASSERT_EQ(nt::hosted::StopDevice(port_->PhysicalDevice()), STATUS_SUCCESS);
    EXPECT_TRUE(PortClosed());
    // Stopping the device clears the wait mask to 0, which ends the tracking wait; nothing else
    // reaches the port.
    EXPECT_EQ(port_->Trace(), (Trace{"WAIT_MASK 0"}));
    ASSERT_EQ(nt::hosted::StartDevice(port_->PhysicalDevice()), STATUS_SUCCESS);
    EXPECT_FALSE(PortClosed());
    // Starting the device again reopens the port and reads the card state afresh.
    EXPECT_EQ(State(), SCARD_SWALLOWED);
}

TEST_F(CardTracking, PortFailingTheTrackingRequestsEndsTheLoop) {
    // Once the status read fails, the tracking loop stops and the port closes when the modem lines
    // change.
    port_->FailCode(IOCTL_SERIAL_GET_MODEMSTATUS, STATUS_IO_DEVICE_ERROR);
    port_->SetModemStatus(SERIAL_DSR_STATE);
    ASSERT_TRUE(WaitForPortClosed());
    EXPECT_FALSE(nt::hosted::InterfaceEnabled(InterfaceName()));
}

}  // namespace
