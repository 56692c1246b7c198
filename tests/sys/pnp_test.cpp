// Start, stop and removal as the Plug and Play manager drives them.
#include "reader_fixture.h"
#include "sys/event_log.h"

namespace {

// Uses the plain reader fixture: each reader sits on a simulated port with a model holding a card.
class Pnp : public ReaderTest {};

// Before the start, the interface is registered but not enabled, the port is closed and
// StartedEvent is not signalled. The start opens the port, enables exactly this interface, signals
// StartedEvent and leaves PortClosedEvent clear.
TEST_F(Pnp, StartOpensThePortAndOffersTheInterface) {
    size_t index;
    ASSERT_EQ(AddReader(&index), STATUS_SUCCESS);
    // Added, not started: registered but not offered, port closed.
    EXPECT_FALSE(nt::hosted::InterfaceEnabled(InterfaceName(index)));
    EXPECT_FALSE(Port(index).IsOpen());
    EXPECT_EQ(KeReadStateEvent(&Extension(index)->StartedEvent), 0);

    ASSERT_EQ(nt::hosted::StartDevice(Pdo(index)), STATUS_SUCCESS);
    EXPECT_TRUE(Port(index).IsOpen());
    EXPECT_TRUE(nt::hosted::InterfaceEnabled(InterfaceName(index)));
    // Among all enabled reader interfaces, this is the only one.
    EXPECT_EQ(nt::hosted::EnabledInterfaces(GUID_DEVINTERFACE_SMARTCARD_READER),
              std::vector<std::u16string>{InterfaceName(index)});
    EXPECT_NE(KeReadStateEvent(&Extension(index)->StartedEvent), 0);
    EXPECT_EQ(KeReadStateEvent(&Extension(index)->PortClosedEvent), 0);
}

// With two readers, filtering the enabled interfaces by physical device finds each reader's own.
// Stopping the first leaves the second's entry alone.
TEST_F(Pnp, EachReaderIsFoundByItsOwnDevice) {
    size_t first = StartedReader();
    size_t second = StartedReader();
    for (size_t index : {first, second}) {
        EXPECT_EQ(nt::hosted::EnabledInterfaces(GUID_DEVINTERFACE_SMARTCARD_READER, Pdo(index)),
                  std::vector<std::u16string>{InterfaceName(index)});
    }
    // A query-stop comes before the stop, in the order the PnP manager uses.
    ASSERT_EQ(nt::hosted::QueryStopDevice(Pdo(first)), STATUS_SUCCESS);
    ASSERT_EQ(nt::hosted::StopDevice(Pdo(first)), STATUS_SUCCESS);
    EXPECT_TRUE(
        nt::hosted::EnabledInterfaces(GUID_DEVINTERFACE_SMARTCARD_READER, Pdo(first)).empty());
    EXPECT_EQ(nt::hosted::EnabledInterfaces(GUID_DEVINTERFACE_SMARTCARD_READER, Pdo(second)).size(),
              1u);
}

// A stop closes the port, disables the interface, signals PortClosedEvent and leaves the gate at
// -1. Starting again reopens the port (Opens() counts 2), sets the gate to 0 and allows a handle
// again.
TEST_F(Pnp, StopClosesThePortAndStartOpensItAgain) {
    size_t index = StartedReader();
    ASSERT_EQ(nt::hosted::QueryStopDevice(Pdo(index)), STATUS_SUCCESS);
    ASSERT_EQ(nt::hosted::StopDevice(Pdo(index)), STATUS_SUCCESS);
    EXPECT_FALSE(Port(index).IsOpen());
    EXPECT_FALSE(nt::hosted::InterfaceEnabled(InterfaceName(index)));
    EXPECT_NE(KeReadStateEvent(&Extension(index)->PortClosedEvent), 0);
    EXPECT_EQ(Extension(index)->ActiveRequests, -1);

    ASSERT_EQ(nt::hosted::StartDevice(Pdo(index)), STATUS_SUCCESS);
    EXPECT_TRUE(Port(index).IsOpen());
    EXPECT_EQ(Port(index).Opens(), 2);
    EXPECT_EQ(Extension(index)->ActiveRequests, 0);
    auto handle = Open(index);
    EXPECT_NE(handle, nullptr);
}

// The port's open failure becomes the start's status. The interface stays off and PortClosedEvent
// stays signalled. Only the shared-interrupt status writes an ORVIOXL3_CANT_SHARE_IRQ entry naming
// the reader. A later start then succeeds, so a failed start leaves the reader startable.
TEST_F(Pnp, PortThatCannotBeOpenedFailsTheStart) {
    struct Case {
        NTSTATUS portStatus;
        bool logsSharedInterrupt;
    };
    for (Case c : {Case{STATUS_SHARED_IRQ_BUSY, true}, Case{STATUS_ACCESS_DENIED, false}}) {
        // Cleared each round, so the count covers only this round's start.
        nt::hosted::ClearEventLog();
        size_t index;
        ASSERT_EQ(AddReader(&index), STATUS_SUCCESS);
        Port(index).FailOpens(c.portStatus);
        EXPECT_EQ(nt::hosted::StartDevice(Pdo(index)), c.portStatus);
        EXPECT_FALSE(nt::hosted::InterfaceEnabled(InterfaceName(index)));
        EXPECT_NE(KeReadStateEvent(&Extension(index)->PortClosedEvent), 0);
        auto events = Events(ORVIOXL3_CANT_SHARE_IRQ);
        ASSERT_EQ(events.size(), c.logsSharedInterrupt ? 1u : 0u);
        if (c.logsSharedInterrupt) {
            EXPECT_EQ(events[0].object, Reader(index));
            EXPECT_EQ(events[0].dumpData, std::vector<ULONG>{0xC000016C});
            EXPECT_EQ(events[0].text,
                      "The current serial port cannot be used because it uses a shared interrupt "
                      "which is already in use.\r\nPlease connect the smart card reader to a "
                      "different serial port.\r\n");
        }
        // The platform starts it again later, and then it works.
        EXPECT_EQ(nt::hosted::StartDevice(Pdo(index)), STATUS_SUCCESS);
    }
}

// A query-remove fails while a handle is open and leaves the interface on. Once the handle is
// closed it succeeds and disables the interface, and a cancel-remove enables it again. The final
// remove detaches the reader, closes the port and leaves no reader interface enabled.
TEST_F(Pnp, QueryRemoveFailsWhileAHandleIsOpen) {
    size_t index = StartedReader();
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(nt::hosted::QueryRemoveDevice(Pdo(index)), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(nt::hosted::InterfaceEnabled(InterfaceName(index)));

    handle->Close();
    EXPECT_EQ(nt::hosted::QueryRemoveDevice(Pdo(index)), STATUS_SUCCESS);
    EXPECT_FALSE(nt::hosted::InterfaceEnabled(InterfaceName(index)));
    EXPECT_EQ(nt::hosted::CancelRemoveDevice(Pdo(index)), STATUS_SUCCESS);
    EXPECT_TRUE(nt::hosted::InterfaceEnabled(InterfaceName(index)));

    EXPECT_EQ(nt::hosted::QueryRemoveDevice(Pdo(index)), STATUS_SUCCESS);
    EXPECT_EQ(nt::hosted::RemoveDevice(Pdo(index)), STATUS_SUCCESS);
    EXPECT_EQ(Pdo(index)->AttachedDevice, nullptr);
    EXPECT_FALSE(Port(index).IsOpen());
    EXPECT_TRUE(nt::hosted::EnabledInterfaces(GUID_DEVINTERFACE_SMARTCARD_READER).empty());
}

// A PnP request the driver does not handle is passed to the port, whose answer comes back. System
// power changes that need no device work succeed.
TEST_F(Pnp, RequestsTheDriverDoesNotHandleGoToThePort) {
    size_t index = StartedReader();
    // The port answers a query it does not know with the status it came with.
    EXPECT_EQ(nt::hosted::SendPnp(Pdo(index), IRP_MN_QUERY_CAPABILITIES), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(nt::hosted::SetSystemPower(Pdo(index), PowerSystemSleeping1), STATUS_SUCCESS);
    EXPECT_EQ(nt::hosted::SetSystemPower(Pdo(index), PowerSystemWorking), STATUS_SUCCESS);
}

}  // namespace
