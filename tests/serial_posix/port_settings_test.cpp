// Opening a port over a pseudo-terminal, and the settings requests with what the pty reports.
// The pty's termios is read from the master side, which reports the slave's settings.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "port_fixture.h"

namespace {

// Wrapper that value-initialises termios2, so every field the ioctl leaves unwritten reads as
// zero.
struct Termios2 {
    termios2 value{};
};

// Reads the settings from the master side with TCGETS2. A failed ioctl is reported through EXPECT,
// and the zeroed settings are still returned.
Termios2 PtySettings(const PtyPair& pty) {
    Termios2 settings;
    EXPECT_EQ(ioctl(pty.master, TCGETS2, &settings.value), 0);
    return settings;
}

using PortSettingsTest = PortTest;

// The port was opened in SetUp. A second open through the kernel gets STATUS_ACCESS_DENIED, and
// the tty carries TIOCEXCL until the handle closes. After the close, a new open succeeds.
TEST_F(PortSettingsTest, OpenIsExclusiveAndRawUntilClosed) {
    EXPECT_TRUE(port_->IsOpen());
    std::unique_ptr<nt::hosted::ClientHandle> second;
    EXPECT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &second), STATUS_ACCESS_DENIED);

    // Other processes are kept out by the tty itself.
    int other = open(pty_.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);  // we run privileged enough to bypass TIOCEXCL, but can read the flag
    int exclusive = 0;
    EXPECT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);

    // Raw mode here means: no canonical input, echo or signals, no output processing, receiver on,
    // modem control ignored, and no hardware or software flow control.
    termios2 raw = PtySettings(pty_).value;
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(raw.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF), 0u);

    EXPECT_EQ(handle_->Close(), STATUS_SUCCESS);
    EXPECT_FALSE(port_->IsOpen());
    // The exclusive flag is read on the second descriptor after the close, to show the close
    // cleared it.
    EXPECT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(other);
    EXPECT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &second), STATUS_SUCCESS);
}

// 9600 and 115200 have their own CBAUD code. 10753 and 250000 have none, so they must be stored as
// BOTHER with the rate in c_ospeed.
TEST_F(PortSettingsTest, SpeedsStandardAndNonStandard) {
    struct SpeedCase {
        ULONG rate;
        bool standardCode;
    };
    for (SpeedCase c : {SpeedCase{9600, true}, SpeedCase{10753, false},
                        SpeedCase{115200, true}, SpeedCase{250000, false}}) {
        ASSERT_EQ(Set(IOCTL_SERIAL_SET_BAUD_RATE, SERIAL_BAUD_RATE{c.rate}), STATUS_SUCCESS)
            << c.rate;
        termios2 settings = PtySettings(pty_).value;
        EXPECT_EQ(settings.c_ospeed, c.rate);
        // The two sides are compared as booleans, so a standard rate must not be stored as BOTHER
        // either.
        EXPECT_EQ((settings.c_cflag & CBAUD) == BOTHER, !c.standardCode) << c.rate;
        SERIAL_BAUD_RATE reported{};
        EXPECT_EQ(Get(IOCTL_SERIAL_GET_BAUD_RATE, &reported), STATUS_SUCCESS);
        EXPECT_EQ(reported.BaudRate, c.rate);
    }
    // Speed 0 would drop the line; it is refused and the speed stays.
    EXPECT_EQ(Set(IOCTL_SERIAL_SET_BAUD_RATE, SERIAL_BAUD_RATE{0}), STATUS_INVALID_PARAMETER);
    // 250000 is the last rate the loop set. It must survive the refused zero.
    EXPECT_EQ(PtySettings(pty_).value.c_ospeed, 250000u);
}

// Each request is accepted. The pty keeps the stop bits and PARODD/CMSPAR but drops PARENB and the
// word size, and the port reports back what the pty holds. For example, a mark-parity request
// stores PARODD|CMSPAR, yet reads back as NO_PARITY with 8 bits.
TEST_F(PortSettingsTest, LineControlAcceptedAsThePtyReportsIt) {
    struct LineCase {
        SERIAL_LINE_CONTROL line;
        tcflag_t parityFlags;  // as stored in the pty's termios
    };
    const LineCase cases[] = {
        {{STOP_BITS_2, EVEN_PARITY, 8}, 0},
        {{STOP_BIT_1, ODD_PARITY, 8}, PARODD},
        {{STOP_BIT_1, NO_PARITY, 7}, 0},
        {{STOP_BITS_2, MARK_PARITY, 8}, PARODD | CMSPAR},
        {{STOP_BIT_1, SPACE_PARITY, 5}, CMSPAR},
    };
    for (const LineCase& c : cases) {
        ASSERT_EQ(Set(IOCTL_SERIAL_SET_LINE_CONTROL, c.line), STATUS_SUCCESS);
        termios2 settings = PtySettings(pty_).value;
        // CSTOPB must be set exactly when two stop bits were asked for.
        EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, c.line.StopBits == STOP_BITS_2);
        EXPECT_EQ(settings.c_cflag & (PARODD | CMSPAR), c.parityFlags);
        // A pty has no wire: it always reports 8 data bits and no parity.
        EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
        SERIAL_LINE_CONTROL reported{};
        EXPECT_EQ(Get(IOCTL_SERIAL_GET_LINE_CONTROL, &reported), STATUS_SUCCESS);
        EXPECT_EQ(reported.StopBits, c.line.StopBits);
        EXPECT_EQ(reported.Parity, NO_PARITY);
        EXPECT_EQ(reported.WordLength, 8);
    }
}

// Refused are 1.5 stop bits, a stop-bit code of 3, a parity code of 5, and word lengths of 9 and
// 4. Two stop bits with odd parity is set first and must still be in the pty afterwards.
TEST_F(PortSettingsTest, LineControlTheDeviceCannotDoIsRefused) {
    const SERIAL_LINE_CONTROL refused[] = {
        {STOP_BITS_1_5, NO_PARITY, 8}, {3, NO_PARITY, 8},  {STOP_BIT_1, 5, 8},
        {STOP_BIT_1, NO_PARITY, 9},    {STOP_BIT_1, NO_PARITY, 4},
    };
    // A known setting is made first so the check at the end can show that no refused request
    // changed it.
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_LINE_CONTROL, SERIAL_LINE_CONTROL{STOP_BITS_2, ODD_PARITY, 8}),
              STATUS_SUCCESS);
    for (const SERIAL_LINE_CONTROL& line : refused) {
        EXPECT_EQ(Set(IOCTL_SERIAL_SET_LINE_CONTROL, line), STATUS_INVALID_PARAMETER)
            << int(line.StopBits) << "/" << int(line.Parity) << "/" << int(line.WordLength);
    }
    termios2 settings = PtySettings(pty_).value;
    EXPECT_EQ(settings.c_cflag & (CSTOPB | PARODD), static_cast<tcflag_t>(CSTOPB | PARODD));
}

// Each case first resets the port to no flow control, then sets the characters, then the
// handshake. A refused handshake must therefore leave neither CRTSCTS nor IXON/IXOFF behind.
TEST_F(PortSettingsTest, FlowControl) {
    struct FlowCase {
        const char* name;
        SERIAL_HANDFLOW flow;
        SERIAL_CHARS chars;
        NTSTATUS status;
        tcflag_t cflag;  // CRTSCTS when hardware flow control is on
        tcflag_t iflag;  // IXON / IXOFF
    };
    // XON is 0x11 and XOFF is 0x13, the last two fields of SERIAL_CHARS.
    const SERIAL_CHARS xonXoff{0, 0, 0, 0, 0x11, 0x13};
    // XON and XOFF are both zero here, so they are equal. This is what makes the "equal chars"
    // case below refused.
    const SERIAL_CHARS noChars{0, 0, 0xFF, 0, 0, 0};
    const FlowCase cases[] = {
        {"none, XOFF continue", {0, SERIAL_XOFF_CONTINUE, 0, 0}, noChars, STATUS_SUCCESS, 0, 0},
        {"CTS handshake", {0x08, 0x80, 0, 0}, noChars, STATUS_SUCCESS, CRTSCTS, 0},
        {"DTR and RTS on", {0x01, 0x40, 0, 0}, noChars, STATUS_SUCCESS, 0, 0},
        {"XON/XOFF both ways", {0, 0x03, 10, 10}, xonXoff, STATUS_SUCCESS, 0, IXON | IXOFF},
        {"XON/XOFF with equal chars", {0, 0x01, 0, 0}, noChars, STATUS_INVALID_PARAMETER, 0, 0},
        {"DSR handshake", {0x10, 0, 0, 0}, noChars, STATUS_INVALID_PARAMETER, 0, 0},
        {"DCD handshake", {0x20, 0, 0, 0}, noChars, STATUS_INVALID_PARAMETER, 0, 0},
        {"RTS toggled on transmit", {0, 0xC0, 0, 0}, noChars, STATUS_INVALID_PARAMETER, 0, 0},
        {"null stripping", {0, 0x08, 0, 0}, noChars, STATUS_INVALID_PARAMETER, 0, 0},
    };
    for (const FlowCase& c : cases) {
        // Back to no flow control, then the case.
        ASSERT_EQ(Set(IOCTL_SERIAL_SET_HANDFLOW, SERIAL_HANDFLOW{}), STATUS_SUCCESS);
        ASSERT_EQ(Set(IOCTL_SERIAL_SET_CHARS, c.chars), STATUS_SUCCESS) << c.name;
        EXPECT_EQ(Set(IOCTL_SERIAL_SET_HANDFLOW, c.flow), c.status) << c.name;
        termios2 settings = PtySettings(pty_).value;
        EXPECT_EQ(settings.c_cflag & CRTSCTS, c.cflag) << c.name;
        EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), c.iflag) << c.name;
        // The start and stop characters only matter when software flow control is on, so they are
        // checked only then.
        if (c.iflag != 0) {
            EXPECT_EQ(settings.c_cc[VSTART], 0x11);
            EXPECT_EQ(settings.c_cc[VSTOP], 0x13);
        }
    }
    // With software flow control on, characters that make XON and XOFF equal are refused.
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_CHARS, xonXoff), STATUS_SUCCESS);
    // Software flow control is turned on with distinct characters; after that, setting characters
    // that are equal must fail.
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_HANDFLOW, SERIAL_HANDFLOW{0, 0x01, 0, 0}), STATUS_SUCCESS);
    EXPECT_EQ(Set(IOCTL_SERIAL_SET_CHARS, noChars), STATUS_INVALID_PARAMETER);
}

// The fields are filled with 1 first, so a GET that writes nothing fails the all-zero check. Set
// values must then read back byte for byte.
TEST_F(PortSettingsTest, TimeoutsReadBackAsSet) {
    SERIAL_TIMEOUTS fresh{1, 1, 1, 1, 1};
    EXPECT_EQ(Get(IOCTL_SERIAL_GET_TIMEOUTS, &fresh), STATUS_SUCCESS);
    EXPECT_EQ(fresh.ReadIntervalTimeout | fresh.ReadTotalTimeoutConstant |
                  fresh.ReadTotalTimeoutMultiplier | fresh.WriteTotalTimeoutConstant |
                  fresh.WriteTotalTimeoutMultiplier,
              0u);
    const SERIAL_TIMEOUTS set{1000, 2, 3000, 4, 5};
    ASSERT_EQ(Set(IOCTL_SERIAL_SET_TIMEOUTS, set), STATUS_SUCCESS);
    SERIAL_TIMEOUTS read{};
    EXPECT_EQ(Get(IOCTL_SERIAL_GET_TIMEOUTS, &read), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(&read, &set, sizeof set), 0);
}

// A two-byte input is too small for every listed set request, and an output sized for
// SERIAL_BAUD_RATE is too small for the timeouts. GET_DTRRTS and an unknown code are rejected as
// invalid device requests.
TEST_F(PortSettingsTest, MalformedAndUnknownRequests) {
    UCHAR shortBlock[2] = {};
    for (ULONG code : {IOCTL_SERIAL_SET_BAUD_RATE, IOCTL_SERIAL_SET_LINE_CONTROL,
                       IOCTL_SERIAL_SET_TIMEOUTS, IOCTL_SERIAL_SET_HANDFLOW, IOCTL_SERIAL_PURGE,
                       IOCTL_SERIAL_SET_WAIT_MASK}) {
        EXPECT_EQ(Control(code, shortBlock, sizeof shortBlock), STATUS_BUFFER_TOO_SMALL) << code;
    }
    SERIAL_BAUD_RATE none{};
    EXPECT_EQ(Control(IOCTL_SERIAL_GET_TIMEOUTS, nullptr, 0, &none, sizeof none),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(Control(IOCTL_SERIAL_GET_DTRRTS), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(Control(0x00220000), STATUS_INVALID_DEVICE_REQUEST);
}

// A pty carries no modem lines: the requests that need them say so; break works.
TEST_F(PortSettingsTest, ModemLineRequestsOnAPty) {
    // The pty has no DTR or RTS line to drive, so setting and clearing them is not supported.
    for (ULONG code : {IOCTL_SERIAL_SET_DTR, IOCTL_SERIAL_CLR_DTR, IOCTL_SERIAL_SET_RTS,
                       IOCTL_SERIAL_CLR_RTS}) {
        EXPECT_EQ(Control(code), STATUS_NOT_SUPPORTED) << code;
    }
    ULONG status = 0;
    EXPECT_EQ(Get(IOCTL_SERIAL_GET_MODEMSTATUS, &status), STATUS_NOT_SUPPORTED);
    // A wait mask that needs modem lines is refused, but an empty mask is accepted.
    EXPECT_EQ(Set(IOCTL_SERIAL_SET_WAIT_MASK, ULONG{SERIAL_EV_CTS | SERIAL_EV_DSR}),
              STATUS_NOT_SUPPORTED);
    EXPECT_EQ(Set(IOCTL_SERIAL_SET_WAIT_MASK, ULONG{0}), STATUS_SUCCESS);
    EXPECT_EQ(Control(IOCTL_SERIAL_SET_BREAK_ON), STATUS_SUCCESS);
    EXPECT_EQ(Control(IOCTL_SERIAL_SET_BREAK_OFF), STATUS_SUCCESS);
}

// The fixture's handle is closed first. Each case then creates a further port, numbered 2 and then
// 3. Create succeeds, but opening fails with STATUS_NO_SUCH_DEVICE both for a missing path and for
// /dev/null, and the port stays closed.
TEST_F(PortSettingsTest, OpenErrors) {
    ASSERT_EQ(handle_->Close(), STATUS_SUCCESS);
    struct OpenCase {
        const char* path;
        NTSTATUS status;
    };
    int number = 2;
    for (OpenCase c : {OpenCase{"/dev/oxl-no-such-tty", STATUS_NO_SUCH_DEVICE},
                       OpenCase{"/dev/null", STATUS_NO_SUCH_DEVICE}}) {
        auto port = serial::posix::PosixPort::Create(driver_, number++, c.path);
        ASSERT_NE(port, nullptr);
        std::unique_ptr<nt::hosted::ClientHandle> handle;
        EXPECT_EQ(nt::hosted::ClientHandle::OpenDevice(port->PhysicalDevice(), &handle), c.status)
            << c.path;
        EXPECT_FALSE(port->IsOpen());
    }
}

// After the line hangs up, every request that touches the tty reports the lost device, and
// closing still works.
TEST_F(PortSettingsTest, HungUpLineReportsDeviceNotConnected) {
    // Closing the master hangs the line up. From then on, settings, purge, read and write all give
    // STATUS_DEVICE_NOT_CONNECTED.
    pty_.HangUp();
    EXPECT_EQ(Set(IOCTL_SERIAL_SET_BAUD_RATE, SERIAL_BAUD_RATE{9600}), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(Set(IOCTL_SERIAL_SET_LINE_CONTROL, SERIAL_LINE_CONTROL{STOP_BITS_2, EVEN_PARITY, 8}),
              STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(Set(IOCTL_SERIAL_PURGE, ULONG{SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR}),
              STATUS_DEVICE_NOT_CONNECTED);
    auto read = Read(4);
    // Wait returns false if the read is not completed within 5 s. The read must end with the error
    // and no bytes, not block.
    ASSERT_TRUE(read->Wait(5000));
    EXPECT_EQ(read->Status(), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(read->Count(), 0u);
    auto write = Write({1, 2, 3});
    ASSERT_TRUE(write->Wait(5000));
    EXPECT_EQ(write->Status(), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(handle_->Close(), STATUS_SUCCESS);
    EXPECT_FALSE(port_->IsOpen());
}

}  // namespace
