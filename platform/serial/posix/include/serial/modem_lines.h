// The input modem lines of a port (CTS, DSR, RI, DCD) as the port driver sees them: a source
// it can read and block on until a line changes. The port's own source uses the tty's
// modem-line ioctls; tests give the port another source to drive the lines themselves.
#pragma once

#include <memory>

#include "nt/ntdef.h"

namespace serial::posix {

// One reading of the input lines: their levels as modem-status bits (SERIAL_CTS_STATE,
// SERIAL_DSR_STATE, SERIAL_RI_STATE, SERIAL_DCD_STATE) and, where the device counts them, the
// transitions each line has made so far, so that a pulse shorter than a reading is not lost.
// A source that cannot count leaves the counters at 0.
struct ModemLineState {
    ULONG status = 0;
    ULONG ctsChanges = 0;
    ULONG dsrChanges = 0;
    ULONG ringChanges = 0;
    ULONG dcdChanges = 0;
};

// The wait-mask events (SERIAL_EV_CTS, SERIAL_EV_DSR, SERIAL_EV_RING, SERIAL_EV_RLSD) of the
// lines that changed level or counted a transition between two readings.
ULONG LineEvents(const ModemLineState& before, const ModemLineState& after);

// A source of line states. The port owns its source from the open of the port to its close.
// Read may be called from any thread at up to DISPATCH_LEVEL (it does not block); one thread
// at a time calls WaitForChange (the port's monitor thread, at PASSIVE_LEVEL); Stop may be
// called from any other thread.
class ModemLines {
public:
    virtual ~ModemLines() = default;
    // Reads the lines now. An error status when the device cannot report them.
    virtual NTSTATUS Read(ModemLineState* state) = 0;
    // Blocks until an input line changes (STATUS_SUCCESS), until Stop is called
    // (STATUS_CANCELLED), or the device fails (its error status). Never polls.
    virtual NTSTATUS WaitForChange() = 0;
    // Ends the current WaitForChange and makes every later one return STATUS_CANCELLED.
    virtual void Stop() = 0;
};

// The lines of the tty open on fd (which the caller keeps open while the source lives):
// TIOCMGET and TIOCGICOUNT to read, TIOCMIWAIT to wait. Stop wakes the waiting thread with
// the signal SIGRTMIN + 3, whose handler (installed once, if that signal has none) does
// nothing but interrupt the wait. A pseudo-terminal has no modem lines: Read and
// WaitForChange return STATUS_NOT_SUPPORTED there.
std::unique_ptr<ModemLines> OpenTtyModemLines(int fd);

// The SERIAL_*_STATE bits of a TIOCM_* line word.
ULONG ModemStatusFromTiocm(int lines);

}  // namespace serial::posix
