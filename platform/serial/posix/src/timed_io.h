// Reads and writes on a non-blocking tty with the serial time-out rules, waiting in poll() on
// the tty and on a wake descriptor. Runs at PASSIVE_LEVEL in the caller's thread; all times
// are read from the kernel clock (KeQuerySystemTime).
#pragma once

#include "nt/ntdef.h"
#include "serial/ntddser.h"

namespace serial::posix {

struct TransferResult {
    NTSTATUS status;
    ULONG count;  // bytes transferred, also with STATUS_TIMEOUT; 0 with an error status
};

// Reads up to `length` bytes into `buffer`. It ends with STATUS_SUCCESS when `length` bytes
// have arrived; with STATUS_TIMEOUT and the bytes that did arrive when ReadIntervalTimeout
// passes between two bytes (it runs from the first byte on) or when the total time-out,
// ReadTotalTimeoutMultiplier x length + ReadTotalTimeoutConstant, passes since the start of
// the read; with STATUS_CANCELLED as soon as wakeFd becomes readable (it is not drained); with
// the status of the failing call when the tty fails or hangs up. A zero time-out does not
// apply; with all three zero the read waits for the whole count. ReadIntervalTimeout 0xFFFFFFFF
// with both totals zero returns at once with what has arrived (STATUS_SUCCESS).
TransferResult ReadWithTimeouts(int fd, int wakeFd, UCHAR* buffer, ULONG length,
                                const SERIAL_TIMEOUTS& timeouts);

// Writes `length` bytes. STATUS_SUCCESS when all were accepted by the tty; STATUS_TIMEOUT with
// the count accepted when WriteTotalTimeoutMultiplier x length + WriteTotalTimeoutConstant
// (0: none) passes; STATUS_CANCELLED on wakeFd; an error status when the tty fails.
TransferResult WriteWithTimeouts(int fd, int wakeFd, const UCHAR* buffer, ULONG length,
                                 const SERIAL_TIMEOUTS& timeouts);

}  // namespace serial::posix
