// Read time-outs: a read ends at its count, at the interval time-out after a byte, or at the
// total time-out, with STATUS_TIMEOUT and the bytes that did arrive. Times are checked with
// wide margins: never before the time-out, well within a bound after it.
#include <gtest/gtest.h>

#include <optional>

#include "port_fixture.h"

namespace {

using std::chrono::milliseconds;

class PortReadTest : public PortTest {};

// The interval, multiplier and constant fields hold the read time-outs in milliseconds. after_ms
// and gap_ms shape DeviceSends, asked is the read length, and not_before_ms is the earliest end
// allowed.
struct ReadCase {
    const char* name;
    ULONG interval, multiplier, constant;
    std::vector<UCHAR> bytes;  // sent by the device
    long after_ms, gap_ms;     // first byte after, then apart
    ULONG asked;
    NTSTATUS status;
    std::optional<size_t> received;  // empty: some, but not all that was sent
    long not_before_ms;  // the read must not end earlier
};

TEST_F(PortReadTest, EndsAtCountIntervalOrTotal) {
    // Worked timings. The trickle case sends bytes at 20, 60, 100 and 140 ms. The interval case
    // sends bytes at 20, 30 and 40 ms, so it ends 60 ms after the last, at 100. The unarmed
    // interval waits for the byte at 150 and ends at 150 + 50. The total case gives 20 * 5 + 100 =
    // 200 ms. In the 300 ms total case, gaps of 25 ms never let the 100 ms interval expire, and 60
    // bytes would take 1475 ms.
    const ReadCase cases[] = {
        {"count reached at once", 0, 0, 50, {1, 2, 3}, 0, 0, 3, STATUS_SUCCESS, 3, 0},
        {"count reached from a trickle, no time-outs", 0, 0, 0, {1, 2, 3, 4}, 20, 40, 4, STATUS_SUCCESS, 4, 140},
        {"interval after the last byte", 60, 0, 0, {1, 2, 3}, 20, 10, 10, STATUS_TIMEOUT, 3, 100},
        {"interval not armed before the first byte", 50, 0, 0, {1}, 150, 0, 2, STATUS_TIMEOUT, 1, 200},
        {"total: multiplier x count + constant", 0, 20, 100, {}, 0, 0, 5, STATUS_TIMEOUT, 0, 200},
        {"total with partial data", 0, 0, 150, {1, 2}, 30, 30, 8, STATUS_TIMEOUT, 2, 150},
        {"total is not restarted by a trickle", 100, 0, 300, std::vector<UCHAR>(60, 7), 0, 25, 100,
         STATUS_TIMEOUT, std::nullopt, 300},
        {"MAXULONG interval: what is buffered, at once", 0xFFFFFFFF, 0, 0, {}, 0, 0, 4, STATUS_SUCCESS, 0, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetTimeouts(c.interval, c.multiplier, c.constant), STATUS_SUCCESS);
        oxl::sim::Time start = oxl::sim::Now();
        DeviceSends(c.bytes, milliseconds(c.after_ms), milliseconds(c.gap_ms));
        // Only when every byte goes at once is it settled into the receive buffer before the read.
        // Delayed bytes must arrive while the read is running.
        if (c.after_ms == 0 && c.gap_ms == 0) line_->Settle();
        NTSTATUS status;
        auto bytes = Read(c.asked, &status);
        long elapsed = ElapsedMs(start);
        EXPECT_EQ(status, c.status);
        if (c.received) {
            EXPECT_EQ(bytes.size(), *c.received);
        } else {
            EXPECT_GE(bytes.size(), 2u);
            EXPECT_LT(bytes.size(), c.bytes.size());
        }
        EXPECT_GE(elapsed, c.not_before_ms);
        // The upper bound allows a full second of slack past the expected end.
        EXPECT_LT(elapsed, c.not_before_ms + 1000);
        // Both ends are purged between cases, so bytes left from one case, such as the unread part
        // of the 60-byte trickle, cannot reach the next.
        ASSERT_EQ(Set(IOCTL_SERIAL_PURGE, ULONG{SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR}), STATUS_SUCCESS);
        line_->PurgeTransmit(oxl::sim::Side::Device);
    }
}

TEST_F(PortReadTest, TheBytesComeBackInTheBufferInOrder) {
    DeviceSends({0x3B, 0x02, 0x14, 0x50});
    line_->Settle();
    ASSERT_EQ(SetTimeouts(0, 0, 100), STATUS_SUCCESS);
    NTSTATUS status;
    EXPECT_EQ(Read(2, &status), (std::vector<UCHAR>{0x3B, 0x02}));
    EXPECT_EQ(status, STATUS_SUCCESS);
    // Asking for more than is there: the rest, then STATUS_TIMEOUT.
    EXPECT_EQ(Read(33, &status), (std::vector<UCHAR>{0x14, 0x50}));
    EXPECT_EQ(status, STATUS_TIMEOUT);
}

// Two reads are pending before any byte arrives. Bytes fill them in the order they were sent, so
// the first gets 1, 2 and the second gets 3. The completion comes from the line at DISPATCH_LEVEL.
TEST_F(PortReadTest, ReadsAreServedInOrderAndCompletedFromTheLineAtDispatchLevel) {
    auto first = PortRequest::Read(Device(), 2);
    auto second = PortRequest::Read(Device(), 1);
    ASSERT_EQ(first->Send(), STATUS_PENDING);
    ASSERT_EQ(second->Send(), STATUS_PENDING);
    DeviceSends({1, 2, 3});
    ASSERT_TRUE(first->Wait(2000));
    ASSERT_TRUE(second->Wait(2000));
    EXPECT_EQ(first->Data(), (std::vector<UCHAR>{1, 2}));
    EXPECT_EQ(second->Data(), std::vector<UCHAR>{3});
    EXPECT_EQ(first->CompletionIrql(), DISPATCH_LEVEL);
}

// The one byte taken before the cancel stays in the request: Information is 1 alongside
// STATUS_CANCELLED.
TEST_F(PortReadTest, APendingReadIsCancelledWithWhatItHad) {
    auto read = PortRequest::Read(Device(), 4);
    ASSERT_EQ(read->Send(), STATUS_PENDING);
    DeviceSends({5});
    line_->Settle();
    EXPECT_TRUE(read->Cancel());
    ASSERT_TRUE(read->Wait(2000));
    EXPECT_EQ(read->Status(), STATUS_CANCELLED);
    EXPECT_EQ(read->Information(), 1u);
    // The next read starts afresh.
    ASSERT_EQ(SetTimeouts(0, 0, 50), STATUS_SUCCESS);
    DeviceSends({6});
    line_->Settle();
    NTSTATUS status;
    EXPECT_EQ(Read(1, &status), std::vector<UCHAR>{6});
}

// A zero-length read succeeds with no data. A read or a control request sent with no system buffer
// is refused with STATUS_INVALID_PARAMETER.
TEST_F(PortReadTest, ZeroLengthAndMissingBuffersAreHandled) {
    NTSTATUS status;
    EXPECT_TRUE(Read(0, &status).empty());
    EXPECT_EQ(status, STATUS_SUCCESS);
    auto read = PortRequest::Read(Device(), 4);
    read->DropBuffer();
    EXPECT_EQ(read->Send(), STATUS_INVALID_PARAMETER);
    auto control = PortRequest::Control(Device(), IOCTL_SERIAL_SET_BAUD_RATE, {0x80, 0x25, 0, 0}, 0);
    control->DropBuffer();
    EXPECT_EQ(control->Send(), STATUS_INVALID_PARAMETER);
}

TEST_F(PortReadTest, AFullReceiveBufferDropsWhatComesAfter) {
    // The buffer keeps exactly kReceiveBufferSize bytes of this flood; the 10 beyond it are
    // dropped.
    std::vector<UCHAR> flood(serial::sim::kReceiveBufferSize + 10, 0x5A);
    DeviceSends(flood);
    line_->Settle();
    EXPECT_EQ(port_->Buffered(), serial::sim::kReceiveBufferSize);
}

TEST_F(PortReadTest, GarbledBytesOnASpeedMismatch) {
    ASSERT_EQ(SetTimeouts(0, 0, 100), STATUS_SUCCESS);
    const std::vector<UCHAR> sent = {0x00, 0x55};
    line_->Configure(oxl::sim::Side::Device, {19200, 8, oxl::sim::Parity::None, oxl::sim::StopBits::One});
    DeviceSends(sent);
    NTSTATUS status;
    // 0x00 at twice the port's speed reads as 0xF8; 0x55 never passes a start bit check.
    EXPECT_EQ(Read(2, &status), std::vector<UCHAR>{0xF8});
    // Only one byte arrives, so the 2-byte read ends at its 100 ms total with STATUS_TIMEOUT.
    EXPECT_EQ(status, STATUS_TIMEOUT);
}

TEST_F(PortReadTest, ParityErrorsAreCountedAndTheBytesDelivered) {
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_LINE_CONTROL, SERIAL_LINE_CONTROL{STOP_BITS_2, EVEN_PARITY, 8}),
              STATUS_SUCCESS);
    // The port expects even parity and the device sends odd, so each of the three bytes arrives
    // with a parity error.
    line_->Configure(oxl::sim::Side::Device, {9600, 8, oxl::sim::Parity::Odd, oxl::sim::StopBits::Two});
    ULONG mask = SERIAL_EV_ERR;
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_WAIT_MASK, mask), STATUS_SUCCESS);
    DeviceSends({0x41, 0x42, 0x43});
    ASSERT_EQ(SetTimeouts(0, 0, 100), STATUS_SUCCESS);
    NTSTATUS status;
    EXPECT_EQ(Read(3, &status), (std::vector<UCHAR>{0x41, 0x42, 0x43}));
    EXPECT_EQ(line_->Errors(oxl::sim::Side::Port).parity, 3u);
    ULONG events = 0;
    // The SERIAL_EV_ERR events raised by those errors were collected before this wait, so it
    // returns them at once.
    ASSERT_EQ(Control(IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof events), STATUS_SUCCESS);
    EXPECT_EQ(events, SERIAL_EV_ERR);
}

}  // namespace
