// Serial port requests and their parameter blocks, shared by the port drivers and the drivers
// above them. Parameter blocks are little-endian and packed as the platform lays them out.
#pragma once

#include "nt/ntdef.h"

// Declares the serial control codes and the parameter blocks they carry between port drivers and
// their clients. SERIAL_CTL_CODE builds each code with CTL_CODE from a function number on the
// serial device type, buffered by default and open to any access, so both sides agree on the
// values. The flag sets give the bits of the handshake, flow, purge, wait-mask, modem-status and
// modem-control words.
constexpr ULONG SERIAL_CTL_CODE(ULONG function, ULONG method = METHOD_BUFFERED) {
    return CTL_CODE(FILE_DEVICE_SERIAL_PORT, function, method, FILE_ANY_ACCESS);
}
// A code's value depends only on its function number, not on where it is declared: GET_WAIT_MASK
// uses 16 and SET_WAIT_MASK 17, so changing a number changes the code.
inline constexpr ULONG IOCTL_SERIAL_SET_BAUD_RATE = SERIAL_CTL_CODE(1);
inline constexpr ULONG IOCTL_SERIAL_SET_LINE_CONTROL = SERIAL_CTL_CODE(3);
inline constexpr ULONG IOCTL_SERIAL_SET_BREAK_ON = SERIAL_CTL_CODE(4);
inline constexpr ULONG IOCTL_SERIAL_SET_BREAK_OFF = SERIAL_CTL_CODE(5);
inline constexpr ULONG IOCTL_SERIAL_SET_TIMEOUTS = SERIAL_CTL_CODE(7);
inline constexpr ULONG IOCTL_SERIAL_GET_TIMEOUTS = SERIAL_CTL_CODE(8);
inline constexpr ULONG IOCTL_SERIAL_SET_DTR = SERIAL_CTL_CODE(9);
inline constexpr ULONG IOCTL_SERIAL_CLR_DTR = SERIAL_CTL_CODE(10);
inline constexpr ULONG IOCTL_SERIAL_SET_RTS = SERIAL_CTL_CODE(12);
inline constexpr ULONG IOCTL_SERIAL_CLR_RTS = SERIAL_CTL_CODE(13);
inline constexpr ULONG IOCTL_SERIAL_SET_WAIT_MASK = SERIAL_CTL_CODE(17);
inline constexpr ULONG IOCTL_SERIAL_GET_WAIT_MASK = SERIAL_CTL_CODE(16);
inline constexpr ULONG IOCTL_SERIAL_WAIT_ON_MASK = SERIAL_CTL_CODE(18);
// Its input is a ULONG of SERIAL_PURGE_* bits.
inline constexpr ULONG IOCTL_SERIAL_PURGE = SERIAL_CTL_CODE(19);
inline constexpr ULONG IOCTL_SERIAL_GET_BAUD_RATE = SERIAL_CTL_CODE(20);
inline constexpr ULONG IOCTL_SERIAL_GET_LINE_CONTROL = SERIAL_CTL_CODE(21);
inline constexpr ULONG IOCTL_SERIAL_GET_CHARS = SERIAL_CTL_CODE(22);
inline constexpr ULONG IOCTL_SERIAL_SET_CHARS = SERIAL_CTL_CODE(23);
inline constexpr ULONG IOCTL_SERIAL_GET_HANDFLOW = SERIAL_CTL_CODE(24);
inline constexpr ULONG IOCTL_SERIAL_SET_HANDFLOW = SERIAL_CTL_CODE(25);
inline constexpr ULONG IOCTL_SERIAL_GET_MODEMSTATUS = SERIAL_CTL_CODE(26);
inline constexpr ULONG IOCTL_SERIAL_GET_DTRRTS = SERIAL_CTL_CODE(30);

struct SERIAL_BAUD_RATE {
    ULONG BaudRate;
};

// Values of SERIAL_LINE_CONTROL.StopBits are indices, not bit counts: 1.5 stop bits is 1.
inline constexpr UCHAR STOP_BIT_1 = 0;
inline constexpr UCHAR STOP_BITS_1_5 = 1;
inline constexpr UCHAR STOP_BITS_2 = 2;
// Values of SERIAL_LINE_CONTROL.Parity.
inline constexpr UCHAR NO_PARITY = 0;
inline constexpr UCHAR ODD_PARITY = 1;
inline constexpr UCHAR EVEN_PARITY = 2;
inline constexpr UCHAR MARK_PARITY = 3;
inline constexpr UCHAR SPACE_PARITY = 4;

struct SERIAL_LINE_CONTROL {
    UCHAR StopBits;
    UCHAR Parity;
    UCHAR WordLength;
};

struct SERIAL_CHARS {
    UCHAR EofChar;
    UCHAR ErrorChar;
    UCHAR BreakChar;
    UCHAR EventChar;
    UCHAR XonChar;
    UCHAR XoffChar;
};

// Milliseconds.
struct SERIAL_TIMEOUTS {
    // A read of 10 bytes with multiplier 2 and constant 50 gets a total timeout of 2 × 10 + 50 =
    // 70.
    ULONG ReadIntervalTimeout;
    ULONG ReadTotalTimeoutMultiplier;
    ULONG ReadTotalTimeoutConstant;
    ULONG WriteTotalTimeoutMultiplier;
    ULONG WriteTotalTimeoutConstant;
};

// SERIAL_HANDFLOW.ControlHandShake bits.
inline constexpr ULONG SERIAL_DTR_CONTROL = 0x01;
// DTR_CONTROL and DTR_HANDSHAKE share the low two bits of ControlHandShake.
inline constexpr ULONG SERIAL_DTR_HANDSHAKE = 0x02;
inline constexpr ULONG SERIAL_CTS_HANDSHAKE = 0x08;
inline constexpr ULONG SERIAL_DSR_HANDSHAKE = 0x10;
inline constexpr ULONG SERIAL_DCD_HANDSHAKE = 0x20;
inline constexpr ULONG SERIAL_DSR_SENSITIVITY = 0x40;
// The top bit, far from the line bits below it.
inline constexpr ULONG SERIAL_ERROR_ABORT = 0x80000000;

// SERIAL_HANDFLOW.FlowReplace bits.
inline constexpr ULONG SERIAL_AUTO_TRANSMIT = 0x01;
inline constexpr ULONG SERIAL_AUTO_RECEIVE = 0x02;
inline constexpr ULONG SERIAL_ERROR_CHAR = 0x04;
inline constexpr ULONG SERIAL_NULL_STRIPPING = 0x08;
inline constexpr ULONG SERIAL_BREAK_CHAR = 0x10;
// RTS_CONTROL and RTS_HANDSHAKE together occupy 0xC0; 0x20 is not assigned in this set.
inline constexpr ULONG SERIAL_RTS_CONTROL = 0x40;
inline constexpr ULONG SERIAL_RTS_HANDSHAKE = 0x80;
inline constexpr ULONG SERIAL_XOFF_CONTINUE = 0x80000000;

struct SERIAL_HANDFLOW {
    ULONG ControlHandShake;
    ULONG FlowReplace;
    // Signed, unlike the two flag words before them.
    LONG XonLimit;
    LONG XoffLimit;
};

// Bits of the ULONG given to IOCTL_SERIAL_PURGE; for example 0x5 is TXABORT with TXCLEAR and
// leaves the receive side alone.
inline constexpr ULONG SERIAL_PURGE_TXABORT = 0x00000001;
inline constexpr ULONG SERIAL_PURGE_RXABORT = 0x00000002;
inline constexpr ULONG SERIAL_PURGE_TXCLEAR = 0x00000004;
inline constexpr ULONG SERIAL_PURGE_RXCLEAR = 0x00000008;

// Wait-mask events.
inline constexpr ULONG SERIAL_EV_RXCHAR = 0x0001;
// Each event has its own bit, so masks combine by OR: CTS with DSR is 0x08 | 0x10 = 0x18.
inline constexpr ULONG SERIAL_EV_RXFLAG = 0x0002;
inline constexpr ULONG SERIAL_EV_TXEMPTY = 0x0004;
inline constexpr ULONG SERIAL_EV_CTS = 0x0008;
inline constexpr ULONG SERIAL_EV_DSR = 0x0010;
inline constexpr ULONG SERIAL_EV_RLSD = 0x0020;
inline constexpr ULONG SERIAL_EV_BREAK = 0x0040;
inline constexpr ULONG SERIAL_EV_ERR = 0x0080;
inline constexpr ULONG SERIAL_EV_RING = 0x0100;
inline constexpr ULONG SERIAL_EV_PERR = 0x0200;
inline constexpr ULONG SERIAL_EV_RX80FULL = 0x0400;
inline constexpr ULONG SERIAL_EV_EVENT1 = 0x0800;
inline constexpr ULONG SERIAL_EV_EVENT2 = 0x1000;

// Modem status bits.
inline constexpr ULONG SERIAL_CTS_STATE = 0x10;
// The four lines sit at 0x10 to 0x80, so a reading with all of them asserted is 0xF0.
inline constexpr ULONG SERIAL_DSR_STATE = 0x20;
inline constexpr ULONG SERIAL_RI_STATE = 0x40;
inline constexpr ULONG SERIAL_DCD_STATE = 0x80;

// Modem control lines (IOCTL_SERIAL_GET_DTRRTS).
inline constexpr ULONG SERIAL_DTR_STATE = 0x01;
// These values repeat those of DTR_CONTROL and DTR_HANDSHAKE, so a bit only has meaning in the
// word it was read from.
inline constexpr ULONG SERIAL_RTS_STATE = 0x02;
