// The port's device-control requests: each operation a reader driver relies on, its effect on
// the line, refusals of bad parameters, purge, modem status and exclusive open.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "port_fixture.h"

namespace {

using oxl::sim::LineSettings;
using oxl::sim::Parity;
using oxl::sim::Side;
using oxl::sim::StopBits;

// Copies `size` raw bytes starting at `data` into a vector. The template below turns any request
// structure into its in-memory image, so a SET input and the matching GET output can be compared
// byte for byte.
std::vector<UCHAR> Bytes(const void* data, size_t size) {
    auto* begin = static_cast<const UCHAR*>(data);
    return std::vector<UCHAR>(begin, begin + size);
}

template <typename T>
std::vector<UCHAR> Bytes(const T& value) {
    return Bytes(&value, sizeof value);
}

// Adds nothing to PortTest; each test gets a freshly loaded driver, a new line and an open handle
// from its SetUp.
class PortControlTest : public PortTest {};

// Each setting is taken, reported back by its GET request and, where it shapes the wire,
// applied to the port's end of the line.
TEST_F(PortControlTest, SettingsAreTakenAndReportedBack) {
    // The set and get fields hold the paired request codes. The value field is the raw input to
    // the SET, and it is also the exact reply the GET must return.
    struct Case {
        const char* name;
        ULONG set;
        ULONG get;
        std::vector<UCHAR> value;
    };
    const Case cases[] = {
        {"baud rate", IOCTL_SERIAL_SET_BAUD_RATE, IOCTL_SERIAL_GET_BAUD_RATE, Bytes(SERIAL_BAUD_RATE{38400})},
        {"line control", IOCTL_SERIAL_SET_LINE_CONTROL, IOCTL_SERIAL_GET_LINE_CONTROL,
         Bytes(SERIAL_LINE_CONTROL{STOP_BITS_2, EVEN_PARITY, 8})},
        {"chars", IOCTL_SERIAL_SET_CHARS, IOCTL_SERIAL_GET_CHARS,
         Bytes(SERIAL_CHARS{0, 0, 0xFF, 0x7E, 0x11, 0x13})},
        {"timeouts", IOCTL_SERIAL_SET_TIMEOUTS, IOCTL_SERIAL_GET_TIMEOUTS,
         Bytes(SERIAL_TIMEOUTS{1000, 2, 3000, 4, 5})},
        {"handflow", IOCTL_SERIAL_SET_HANDFLOW, IOCTL_SERIAL_GET_HANDFLOW,
         Bytes(SERIAL_HANDFLOW{0, SERIAL_XOFF_CONTINUE, 0, 0})},
        {"wait mask", IOCTL_SERIAL_SET_WAIT_MASK, IOCTL_SERIAL_GET_WAIT_MASK,
         Bytes(ULONG{SERIAL_EV_CTS | SERIAL_EV_DSR})},
    };
    // The SET goes through the fixture helper with no output buffer. The GET calls DeviceControl
    // directly so that the returned count is captured. That count must equal the structure size,
    // so a reply with matching leading bytes but the wrong length still fails.
    for (const Case& c : cases) {
        ASSERT_EQ(Control(c.set, c.value.data(), static_cast<ULONG>(c.value.size())), STATUS_SUCCESS) << c.name;
        std::vector<UCHAR> back(c.value.size());
        ULONG returned = 0;
        ASSERT_EQ(handle_->DeviceControl(c.get, nullptr, 0, back.data(), static_cast<ULONG>(back.size()),
                                         &returned),
                  STATUS_SUCCESS)
            << c.name;
        EXPECT_EQ(returned, c.value.size()) << c.name;
        EXPECT_EQ(back, c.value) << c.name;
    }
    // The expected line settings come from the first two cases: 38400 from the baud rate case, and
    // 8 bits, even parity and two stop bits from the line control case. The later cases do not
    // reach the wire.
    EXPECT_EQ(line_->Settings(Side::Port), (LineSettings{38400, 8, Parity::Even, StopBits::Two}));
}

TEST_F(PortControlTest, BadParametersAreRefusedAndChangeNothing) {
    // Each case pairs a request code and raw input with the status it must get. The two-byte and
    // one-byte inputs test the length check, which yields STATUS_BUFFER_TOO_SMALL rather than
    // STATUS_INVALID_PARAMETER.
    struct Case {
        const char* name;
        ULONG code;
        std::vector<UCHAR> input;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"baud 0", IOCTL_SERIAL_SET_BAUD_RATE, Bytes(SERIAL_BAUD_RATE{0}), STATUS_INVALID_PARAMETER},
        {"baud short", IOCTL_SERIAL_SET_BAUD_RATE, {0x80, 0x25}, STATUS_BUFFER_TOO_SMALL},
        {"9-bit words", IOCTL_SERIAL_SET_LINE_CONTROL, Bytes(SERIAL_LINE_CONTROL{STOP_BIT_1, NO_PARITY, 9}),
         STATUS_INVALID_PARAMETER},
        {"4-bit words", IOCTL_SERIAL_SET_LINE_CONTROL, Bytes(SERIAL_LINE_CONTROL{STOP_BIT_1, NO_PARITY, 4}),
         STATUS_INVALID_PARAMETER},
        {"parity 5", IOCTL_SERIAL_SET_LINE_CONTROL, Bytes(SERIAL_LINE_CONTROL{STOP_BIT_1, 5, 8}),
         STATUS_INVALID_PARAMETER},
        {"stop bits 3", IOCTL_SERIAL_SET_LINE_CONTROL, Bytes(SERIAL_LINE_CONTROL{3, NO_PARITY, 8}),
         STATUS_INVALID_PARAMETER},
        {"1.5 stop bits with 8-bit words", IOCTL_SERIAL_SET_LINE_CONTROL,
         Bytes(SERIAL_LINE_CONTROL{STOP_BITS_1_5, NO_PARITY, 8}), STATUS_INVALID_PARAMETER},
        {"2 stop bits with 5-bit words", IOCTL_SERIAL_SET_LINE_CONTROL,
         Bytes(SERIAL_LINE_CONTROL{STOP_BITS_2, NO_PARITY, 5}), STATUS_INVALID_PARAMETER},
        {"line control short", IOCTL_SERIAL_SET_LINE_CONTROL, {2, 2}, STATUS_BUFFER_TOO_SMALL},
        {"interval and constant both MAXULONG", IOCTL_SERIAL_SET_TIMEOUTS,
         Bytes(SERIAL_TIMEOUTS{0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0}), STATUS_INVALID_PARAMETER},
        {"CTS handshake", IOCTL_SERIAL_SET_HANDFLOW, Bytes(SERIAL_HANDFLOW{SERIAL_CTS_HANDSHAKE, 0, 0, 0}),
         STATUS_NOT_SUPPORTED},
        {"RTS handshake", IOCTL_SERIAL_SET_HANDFLOW, Bytes(SERIAL_HANDFLOW{0, SERIAL_RTS_HANDSHAKE, 0, 0}),
         STATUS_NOT_SUPPORTED},
        {"XON/XOFF", IOCTL_SERIAL_SET_HANDFLOW,
         Bytes(SERIAL_HANDFLOW{0, SERIAL_AUTO_TRANSMIT | SERIAL_AUTO_RECEIVE, 0, 0}), STATUS_NOT_SUPPORTED},
        {"unknown event", IOCTL_SERIAL_SET_WAIT_MASK, Bytes(ULONG{0x4000}), STATUS_INVALID_PARAMETER},
        {"purge 0", IOCTL_SERIAL_PURGE, Bytes(ULONG{0}), STATUS_INVALID_PARAMETER},
        {"purge unknown bit", IOCTL_SERIAL_PURGE, Bytes(ULONG{0x10}), STATUS_INVALID_PARAMETER},
        {"purge short", IOCTL_SERIAL_PURGE, {12}, STATUS_BUFFER_TOO_SMALL},
        {"unserved code", 0x1B0FFC, {}, STATUS_INVALID_DEVICE_REQUEST},
    };
    // Taken before any refused request. Every case below is expected to fail, so after them the
    // port's line settings must still equal this snapshot, which shows that no refusal applies
    // part of its input.
    LineSettings before = line_->Settings(Side::Port);
    for (const Case& c : cases) {
        EXPECT_EQ(Control(c.code, c.input.data(), static_cast<ULONG>(c.input.size())), c.status) << c.name;
    }
    EXPECT_EQ(line_->Settings(Side::Port), before);
    // Handshake settings are not part of LineSettings, so the refused handshake cases are checked
    // here: ControlHandShake must still be 0.
    EXPECT_EQ(Get<SERIAL_HANDFLOW>(IOCTL_SERIAL_GET_HANDFLOW).ControlHandShake, 0u);
    ULONG small = 0;
    // An output-only request is length-checked too: a 2-byte output cannot hold the ULONG modem
    // status.
    EXPECT_EQ(Control(IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, &small, 2), STATUS_BUFFER_TOO_SMALL);
}

TEST_F(PortControlTest, ControlLinesAndBreakGoOnTheWire) {
    struct Case {
        ULONG code;
        // Holds the exact trace expected after the request, and doubles as the failure label.
        const char* traced;  // empty: no change on the wire
        // The GET_DTRRTS bitmask expected once the request is done.
        ULONG dtrRts;
    };
    // The third case repeats SET_RTS while RTS is already up and expects an empty trace, so a
    // repeated state puts nothing on the wire but is still reported. The break cases come after
    // DTR and RTS are cleared, so they expect 0.
    const Case cases[] = {
        {IOCTL_SERIAL_SET_DTR, "DTR+", SERIAL_DTR_STATE},
        {IOCTL_SERIAL_SET_RTS, "RTS+", SERIAL_DTR_STATE | SERIAL_RTS_STATE},
        {IOCTL_SERIAL_SET_RTS, "", SERIAL_DTR_STATE | SERIAL_RTS_STATE},
        {IOCTL_SERIAL_CLR_RTS, "RTS-", SERIAL_DTR_STATE},
        {IOCTL_SERIAL_CLR_DTR, "DTR-", 0},
        {IOCTL_SERIAL_SET_BREAK_ON, "BRK+", 0},
        {IOCTL_SERIAL_SET_BREAK_OFF, "BRK-", 0},
    };
    for (const Case& c : cases) {
        // Clearing before each request makes Trace show only that request's effect. Settle then
        // lets the change reach the line before it is read.
        line_->ClearTrace();
        ASSERT_EQ(Control(c.code), STATUS_SUCCESS) << c.traced;
        line_->Settle();
        EXPECT_EQ(Trace(), c.traced);
        EXPECT_EQ(Get<ULONG>(IOCTL_SERIAL_GET_DTRRTS), c.dtrRts) << c.traced;
    }
}

TEST_F(PortControlTest, ModemStatusFollowsCtsAndDsr) {
    struct Case {
        bool cts, dsr;
        ULONG status;
    };
    // All four CTS/DSR combinations. Each line maps to its own status bit, so both up gives
    // SERIAL_CTS_STATE | SERIAL_DSR_STATE and both down gives 0.
    for (const Case& c : {Case{false, false, 0}, Case{true, false, SERIAL_CTS_STATE},
                          Case{false, true, SERIAL_DSR_STATE},
                          Case{true, true, SERIAL_CTS_STATE | SERIAL_DSR_STATE}}) {
        line_->SetCts(c.cts);
        line_->SetDsr(c.dsr);
        line_->Settle();
        EXPECT_EQ(Get<ULONG>(IOCTL_SERIAL_GET_MODEMSTATUS), c.status);
    }
}

TEST_F(PortControlTest, WritesGoOutInOrder) {
    ASSERT_EQ(Write({1, 2, 3}), STATUS_SUCCESS);
    // An empty write succeeds and adds nothing to the trace between 03 and 04.
    ASSERT_EQ(Write({}), STATUS_SUCCESS);
    ASSERT_EQ(Write({4}), STATUS_SUCCESS);
    line_->Settle();
    // Each written byte is traced as ">" plus two hex digits, space-separated, in the order of the
    // writes.
    EXPECT_EQ(Trace(), ">01 >02 >03 >04");
}

TEST_F(PortControlTest, PurgeEmptiesBothBuffers) {
    DeviceSends({1, 2, 3});
    line_->Settle();
    // Three received bytes are buffered before the purge, so RXCLEAR has something to empty.
    ASSERT_EQ(port_->Buffered(), 3u);
    // A slow line, so the bytes written are still queued when the purge comes.
    line_->SetPacing(true);
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_BAUD_RATE, SERIAL_BAUD_RATE{300}), STATUS_SUCCESS);
    ASSERT_EQ(Write({9, 9, 9, 9, 9, 9, 9, 9, 9, 9}), STATUS_SUCCESS);
    ASSERT_EQ(Set(IOCTL_SERIAL_PURGE, ULONG{SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR}), STATUS_SUCCESS);
    EXPECT_EQ(port_->Buffered(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the 10 bytes' line time
    line_->Settle();
    // Each traced byte takes three characters plus a separating space, so all 10 bytes would make
    // 3 * 10 - 1 = 29 characters. Anything shorter means TXCLEAR dropped bytes that were still
    // queued.
    EXPECT_LT(Trace().size(), 3u * 10 - 1) << "some written bytes were dropped: " << Trace();
    // After the purge the port reads only what comes next.
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_BAUD_RATE, SERIAL_BAUD_RATE{9600}), STATUS_SUCCESS);
    DeviceSends({7});
    // Timeouts of 0, 0, 1000 give a one-second total. The 1-byte read must then return 7 alone,
    // which shows the purged 1, 2, 3 are gone.
    ASSERT_EQ(SetTimeouts(0, 0, 1000), STATUS_SUCCESS);
    NTSTATUS status;
    EXPECT_EQ(Read(1, &status), std::vector<UCHAR>{7});
}

// RXABORT cancels the pending read but leaves the wait on mask pending. The wait still completes
// later on CTS with SERIAL_EV_CTS, so the purge ends reads only.
TEST_F(PortControlTest, PurgeRxAbortEndsPendingReadsOnly) {
    ULONG mask = SERIAL_EV_CTS;
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_WAIT_MASK, mask), STATUS_SUCCESS);
    // An output length of 4 gives room for the ULONG event mask the wait returns.
    auto wait = PortRequest::Control(Device(), IOCTL_SERIAL_WAIT_ON_MASK, {}, 4);
    ASSERT_EQ(wait->Send(), STATUS_PENDING);
    auto read = PortRequest::Read(Device(), 4);
    ASSERT_EQ(read->Send(), STATUS_PENDING);
    ASSERT_EQ(Set(IOCTL_SERIAL_PURGE, ULONG{SERIAL_PURGE_RXABORT}), STATUS_SUCCESS);
    ASSERT_TRUE(read->Wait(2000));
    EXPECT_EQ(read->Status(), STATUS_CANCELLED);
    EXPECT_FALSE(wait->Wait(20));
    line_->SetCts(true);
    ASSERT_TRUE(wait->Wait(2000));
    EXPECT_EQ(wait->Events(), SERIAL_EV_CTS);
}

// While the fixture's handle is open, a second open is refused with STATUS_ACCESS_DENIED. After
// Close, an open succeeds. Opens() is 2 after three attempts, so the refused attempt is not
// counted as an open.
TEST_F(PortControlTest, OneOpenAtATime) {
    std::unique_ptr<nt::hosted::ClientHandle> second;
    EXPECT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &second), STATUS_ACCESS_DENIED);
    EXPECT_TRUE(port_->IsOpen());
    handle_->Close();
    EXPECT_FALSE(port_->IsOpen());
    EXPECT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &second), STATUS_SUCCESS);
    EXPECT_EQ(port_->Opens(), 2);
    EXPECT_EQ(port_->Closes(), 1);
}

// DTR and RTS are raised first, so the trace can show closing drop them. The read pending at Close
// must end with STATUS_CANCELLED.
TEST_F(PortControlTest, ClosingReleasesTheLinesAndEndsPendingRequests) {
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_DTR), STATUS_SUCCESS);
    ASSERT_EQ(Control(IOCTL_SERIAL_SET_RTS), STATUS_SUCCESS);
    auto read = PortRequest::Read(Device(), 4);
    ASSERT_EQ(read->Send(), STATUS_PENDING);
    handle_->Close();
    ASSERT_TRUE(read->Wait(2000));
    EXPECT_EQ(read->Status(), STATUS_CANCELLED);
    line_->Settle();
    EXPECT_EQ(Trace(), "DTR+ RTS+ DTR- RTS-");
    // Bytes that arrive on a closed port are not kept for the next open.
    DeviceSends({1});
    line_->Settle();
    // Nothing is buffered after the byte arrives, since no handle is open.
    EXPECT_EQ(port_->Buffered(), 0u);
}

// FailOpens makes the next open fail with the given status. The open right after it succeeds, so
// the fault applies to one open only.
TEST_F(PortControlTest, AnOpenFaultIsReported) {
    handle_->Close();
    port_->FailOpens(STATUS_INSUFFICIENT_RESOURCES);
    std::unique_ptr<nt::hosted::ClientHandle> again;
    EXPECT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &again), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &again), STATUS_SUCCESS);
}

}  // namespace
