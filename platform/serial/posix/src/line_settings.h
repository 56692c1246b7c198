// Line settings of a tty through termios2 (TCGETS2 / TCSETS2), so any speed the device can
// produce is reachable, not only the standard ones. Every call runs at PASSIVE_LEVEL in the
// caller's thread on an fd the caller keeps open; none keeps state of its own.
#pragma once

#include "nt/ntdef.h"
#include "serial/ntddser.h"

namespace serial::posix {

// Raw mode (no line discipline processing, no echo, no signals), receiver on, modem control
// lines ignored for opening and reading (CLOCAL), no flow control, 8 data bits, no parity, one
// stop bit; the speed stays as it is.
NTSTATUS MakeRaw(int fd);

// Sets both directions to `bitsPerSecond`: the standard speed code when one matches, an
// arbitrary rate (BOTHER) otherwise. 0 and speeds the device refuses, or that it would
// produce more than 3 % off, give STATUS_INVALID_PARAMETER and leave the speed as it was.
NTSTATUS SetBaudRate(int fd, ULONG bitsPerSecond);
// The output speed the device reports.
NTSTATUS GetBaudRate(int fd, ULONG* bitsPerSecond);

// 5 to 8 data bits; no, odd, even, mark or space parity; 1 or 2 stop bits. One and a half
// stop bits and other values give STATUS_INVALID_PARAMETER, nothing changed.
NTSTATUS SetLineControl(int fd, const SERIAL_LINE_CONTROL& lineControl);
// The framing the device reports.
NTSTATUS GetLineControl(int fd, SERIAL_LINE_CONTROL* lineControl);

// Flow control: CTS handshake or RTS handshake -> hardware flow control (CRTSCTS); automatic
// transmit / receive XON/XOFF -> IXON / IXOFF with the given characters. DTR and RTS control
// bits are accepted (the lines are driven by SET_DTR / SET_RTS), XOFF-continue and the limits
// are accepted (the kernel chooses its own thresholds). DTR, DSR and DCD handshakes, DSR
// sensitivity, error abort, error / null / break character replacement and unknown bits give
// STATUS_INVALID_PARAMETER, nothing changed; so does software flow control with equal XON and
// XOFF characters.
NTSTATUS SetHandFlow(int fd, const SERIAL_HANDFLOW& handFlow, const SERIAL_CHARS& chars);

}  // namespace serial::posix
