// termios2 comes from the kernel's own header; the C library's <termios.h> declares a
// different struct termios, so this file never includes it.
#include "line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>

#include "errno_status.h"

namespace serial::posix {
namespace {

// Flow-control bits of SERIAL_HANDFLOW that termios can honour, as the platform defines them;
// every other bit asks for something a tty cannot do.
constexpr ULONG kDtrControl = 0x01;
constexpr ULONG kCtsHandshake = 0x08;
constexpr ULONG kAutoTransmit = 0x01;
constexpr ULONG kAutoReceive = 0x02;
// kRtsMask is a two-bit field. kRtsHandshake is one of its values, and the value with both bits
// set is refused separately.
constexpr ULONG kRtsMask = 0xC0;
constexpr ULONG kRtsHandshake = 0x80;
// SetHandFlow rejects any request carrying a bit outside these two accepted masks.
constexpr ULONG kHandShakeAccepted = kDtrControl | kCtsHandshake;
constexpr ULONG kReplaceAccepted = kAutoTransmit | kAutoReceive | kRtsMask | SERIAL_XOFF_CONTINUE;

// Pairs a numeric rate with its termios speed code; rates not listed are set through BOTHER.
struct SpeedCode {
    ULONG rate;
    unsigned code;
};
constexpr SpeedCode kStandardSpeeds[] = {
    {50, B50},          {75, B75},           {110, B110},         {134, B134},
    {150, B150},        {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},      {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},      {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},  {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},  {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// TCGETS2 fills termios2, which carries exact speeds in c_ispeed and c_ospeed.
NTSTATUS Get(int fd, termios2* settings) {
    if (ioctl(fd, TCGETS2, settings) != 0) return StatusFromErrno(errno);
    return STATUS_SUCCESS;
}

NTSTATUS Set(int fd, const termios2& settings) {
    if (ioctl(fd, TCSETS2, &settings) != 0) return StatusFromErrno(errno);
    return STATUS_SUCCESS;
}

}  // namespace

// Reads the current settings and clears only mode bits, so the speed fields keep whatever the tty
// had.
NTSTATUS MakeRaw(int fd) {
    termios2 settings;
    NTSTATUS status = Get(fd, &settings);
    if (!NT_SUCCESS(status)) return status;
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                          IXANY | INPCK);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    // The descriptor is non-blocking and the port waits in poll() with its own time-outs; with
    // VMIN 1 a read with nothing there fails with EAGAIN, so that 0 can only mean a hang-up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return Set(fd, settings);
}

NTSTATUS SetBaudRate(int fd, ULONG bitsPerSecond) {
    if (bitsPerSecond == 0) return STATUS_INVALID_PARAMETER;  // B0 would hang up the line
    // The prior settings are kept so they can be written back when the device misses the rate.
    termios2 previous;
    NTSTATUS status = Get(fd, &previous);
    if (!NT_SUCCESS(status)) return status;
    termios2 settings = previous;
    unsigned code = BOTHER;
    // The whole table is scanned without stopping. With no match the code stays BOTHER and
    // c_ospeed carries the exact rate, so 250000 is sent as BOTHER with 250000 in both speed
    // fields.
    for (const SpeedCode& speed : kStandardSpeeds) {
        if (speed.rate == bitsPerSecond) code = speed.code;
    }
    // Input speed field cleared: the input runs at the output speed.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= code;
    settings.c_ispeed = bitsPerSecond;
    settings.c_ospeed = bitsPerSecond;
    status = Set(fd, settings);
    if (!NT_SUCCESS(status)) return status;
    // A device rounds to the rates its clock divides to; far off, bytes would be garbled.
    ULONG actual = 0;
    // The speed is read back because the driver may store the nearest rate it can make rather than
    // the one asked for.
    status = GetBaudRate(fd, &actual);
    if (!NT_SUCCESS(status)) return status;
    unsigned long long difference =
        actual > bitsPerSecond ? actual - bitsPerSecond : bitsPerSecond - actual;
    // This is an integer form of |actual − requested| / requested > 3 %, computed in 64 bits so
    // that 100 times the difference cannot overflow. Example: asking 250000 and getting 256000
    // gives 600000 against 750000, so it is accepted. Getting 260000 gives 1000000, so it is
    // refused and restored.
    if (difference * 100 > static_cast<unsigned long long>(bitsPerSecond) * 3) {
        Set(fd, previous);
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

// Only c_ospeed is reported; the input speed is not consulted.
NTSTATUS GetBaudRate(int fd, ULONG* bitsPerSecond) {
    termios2 settings;
    NTSTATUS status = Get(fd, &settings);
    if (!NT_SUCCESS(status)) return status;
    *bitsPerSecond = settings.c_ospeed;
    return STATUS_SUCCESS;
}

// All three fields are checked before the tty is read, so an invalid value leaves the device
// untouched.
NTSTATUS SetLineControl(int fd, const SERIAL_LINE_CONTROL& lineControl) {
    tcflag_t size;
    switch (lineControl.WordLength) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return STATUS_INVALID_PARAMETER;
    }
    tcflag_t parity;
    switch (lineControl.Parity) {
        case NO_PARITY: parity = 0; break;
        case ODD_PARITY: parity = PARENB | PARODD; break;
        case EVEN_PARITY: parity = PARENB; break;
        // With CMSPAR, PARODD selects mark parity (a parity bit always 1); without PARODD it is
        // space parity.
        case MARK_PARITY: parity = PARENB | CMSPAR | PARODD; break;
        case SPACE_PARITY: parity = PARENB | CMSPAR; break;
        default: return STATUS_INVALID_PARAMETER;
    }
    tcflag_t stop;
    switch (lineControl.StopBits) {
        case STOP_BIT_1: stop = 0; break;
        case STOP_BITS_2: stop = CSTOPB; break;
        default: return STATUS_INVALID_PARAMETER;  // termios has no one and a half
    }
    termios2 settings;
    NTSTATUS status = Get(fd, &settings);
    if (!NT_SUCCESS(status)) return status;
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    settings.c_cflag |= size | parity | stop;
    return Set(fd, settings);
}

NTSTATUS GetLineControl(int fd, SERIAL_LINE_CONTROL* lineControl) {
    termios2 settings;
    NTSTATUS status = Get(fd, &settings);
    if (!NT_SUCCESS(status)) return status;
    switch (settings.c_cflag & CSIZE) {
        case CS5: lineControl->WordLength = 5; break;
        case CS6: lineControl->WordLength = 6; break;
        case CS7: lineControl->WordLength = 7; break;
        // Any size value other than CS5 to CS7 is reported as 8 data bits.
        default: lineControl->WordLength = 8; break;
    }
    tcflag_t parity = settings.c_cflag & (PARENB | PARODD | CMSPAR);
    if ((parity & PARENB) == 0) {
        lineControl->Parity = NO_PARITY;
    } else if ((parity & CMSPAR) != 0) {
        lineControl->Parity = (parity & PARODD) != 0 ? MARK_PARITY : SPACE_PARITY;
    } else {
        lineControl->Parity = (parity & PARODD) != 0 ? ODD_PARITY : EVEN_PARITY;
    }
    // Only 1 or 2 stop bits can come back, never one and a half.
    lineControl->StopBits = (settings.c_cflag & CSTOPB) != 0 ? STOP_BITS_2 : STOP_BIT_1;
    return STATUS_SUCCESS;
}

NTSTATUS SetHandFlow(int fd, const SERIAL_HANDFLOW& handFlow, const SERIAL_CHARS& chars) {
    if ((handFlow.ControlHandShake & ~kHandShakeAccepted) != 0 ||
        (handFlow.FlowReplace & ~kReplaceAccepted) != 0 ||
        (handFlow.FlowReplace & kRtsMask) == kRtsMask) {  // RTS toggled around transmission
        return STATUS_INVALID_PARAMETER;
    }
    // Either the CTS handshake bit or the RTS-handshake value of the RTS field turns on CRTSCTS,
    // which in termios governs both lines together.
    bool hardware = (handFlow.ControlHandShake & kCtsHandshake) != 0 ||
                    (handFlow.FlowReplace & kRtsMask) == kRtsHandshake;
    bool transmitXon = (handFlow.FlowReplace & kAutoTransmit) != 0;
    bool receiveXon = (handFlow.FlowReplace & kAutoReceive) != 0;
    // Equal XON and XOFF characters could not be told apart in the byte stream. With both
    // automatic modes off, the characters are still written unchecked.
    if ((transmitXon || receiveXon) && chars.XonChar == chars.XoffChar) {
        return STATUS_INVALID_PARAMETER;
    }
    termios2 settings;
    NTSTATUS status = Get(fd, &settings);
    if (!NT_SUCCESS(status)) return status;
    // All flow-control bits are cleared first, so a kind of flow control the request leaves out is
    // switched off, not kept.
    settings.c_cflag &= ~CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (hardware) settings.c_cflag |= CRTSCTS;
    if (transmitXon) settings.c_iflag |= IXON;
    if (receiveXon) settings.c_iflag |= IXOFF;
    // VSTART and VSTOP are written whether or not XON/XOFF is enabled.
    settings.c_cc[VSTART] = chars.XonChar;
    settings.c_cc[VSTOP] = chars.XoffChar;
    return Set(fd, settings);
}

}  // namespace serial::posix
