/*
 * Runs reads and writes on a non-blocking tty against deadlines taken from the kernel clock in
 * 100-ns units. Each loop calls read or write until it would block, then waits in WaitReady, which
 * polls the tty and the wake descriptor until the nearest deadline. Reads keep two deadlines: a
 * total one fixed at the start, and an interval one restarted after each chunk that arrives. The
 * read waits for whichever comes first. Writes keep only the total deadline. A time-out returns
 * the count so far; a wake or an error returns count 0.
 */
#include "timed_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "errno_status.h"
#include "nt/ke.h"

namespace serial::posix {
namespace {

// Sentinel later than any real deadline, so the minimum taken in ReadWithTimeouts picks the other
// deadline, and WaitReady polls with -1, which means no time limit.
constexpr LONGLONG kNoDeadline = std::numeric_limits<LONGLONG>::max();
constexpr LONGLONG kUnitsPerMs = 10000;  // kernel time is in 100-ns units
constexpr ULONG kReturnAtOnce = 0xFFFFFFFF;

LONGLONG Now() {
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    return now.QuadPart;
}

// Multiplier x count + constant in milliseconds, computed wide so no input overflows it;
// kNoDeadline when both are zero.
LONGLONG TotalDeadline(LONGLONG start, ULONG multiplier, ULONG constant, ULONG count) {
    if (multiplier == 0 && constant == 0) return kNoDeadline;
    // Example: multiplier 10, constant 50, count 100 gives 1050 ms, so the deadline is start plus
    // 10,500,000 units.
    LONGLONG ms = static_cast<LONGLONG>(multiplier) * count + constant;
    return start + ms * kUnitsPerMs;
}

enum class Ready { Device, Woken, TimedOut, Failed };

// Waits until the tty is ready for `events`, the wake descriptor fires, or `deadline` passes.
Ready WaitReady(int fd, int wakeFd, short events, LONGLONG deadline) {
    for (;;) {
        int timeoutMs = -1;
        if (deadline != kNoDeadline) {
            LONGLONG left = deadline - Now();
            // Checked before every poll, so a deadline already reached returns without another
            // wait.
            if (left <= 0) return Ready::TimedOut;
            // Rounded up, so the wait never ends before the deadline.
            LONGLONG ms = (left + kUnitsPerMs - 1) / kUnitsPerMs;
            // Example: 15,001 units left rounds up to 2 ms. A poll that times out returns 0, and
            // no revents are then set, so the loop recomputes the time left; a wait clamped to
            // INT_MAX ms therefore carries on after the first poll.
            timeoutMs = ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                             : static_cast<int>(ms);
        }
        // The wake descriptor is only polled, never read, so it stays readable and ends every
        // later wait too until someone drains it.
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int ready = poll(fds, 2, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Ready::Failed;
        }
        // Checked before the tty, so a wake wins when both are ready at once.
        if ((fds[1].revents & POLLIN) != 0) return Ready::Woken;
        // A hang-up or error shows up in the read or write that follows.
        if (fds[0].revents != 0) return Ready::Device;
    }
}

// Error results always carry count 0, even when some bytes were already transferred.
TransferResult Failed(NTSTATUS status) { return {status, 0}; }

}  // namespace

TransferResult ReadWithTimeouts(int fd, int wakeFd, UCHAR* buffer, ULONG length,
                                const SERIAL_TIMEOUTS& timeouts) {
    // Only this exact combination returns at once; a non-zero total with 0xFFFFFFFF still waits as
    // usual.
    bool atOnce = timeouts.ReadIntervalTimeout == kReturnAtOnce &&
                  timeouts.ReadTotalTimeoutMultiplier == 0 &&
                  timeouts.ReadTotalTimeoutConstant == 0;
    LONGLONG start = Now();
    LONGLONG totalDeadline = TotalDeadline(start, timeouts.ReadTotalTimeoutMultiplier,
                                           timeouts.ReadTotalTimeoutConstant, length);
    // Starts with no deadline, so the interval time-out only runs once something has arrived.
    LONGLONG intervalDeadline = kNoDeadline;
    ULONG count = 0;
    while (count < length) {
        ssize_t got = read(fd, buffer + count, length - count);
        if (got > 0) {
            count += static_cast<ULONG>(got);
            // Restarted once per successful read call, so several bytes returned together count as
            // a single arrival for the interval.
            if (timeouts.ReadIntervalTimeout != 0 && !atOnce) {
                intervalDeadline =
                    Now() + static_cast<LONGLONG>(timeouts.ReadIntervalTimeout) * kUnitsPerMs;
            }
            continue;
        }
        if (got == 0) return Failed(STATUS_DEVICE_NOT_CONNECTED);  // end of file: hung up
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return Failed(StatusFromErrno(errno));
        // May return count 0 when nothing was waiting in the tty.
        if (atOnce) return {STATUS_SUCCESS, count};
        // Example: the total deadline is 500 ms away and the interval deadline 20 ms away, so the
        // wait ends after 20 ms.
        LONGLONG deadline = totalDeadline < intervalDeadline ? totalDeadline : intervalDeadline;
        switch (WaitReady(fd, wakeFd, POLLIN, deadline)) {
            // Loops back to read; if that read still finds nothing, the loop waits again against
            // the same deadlines.
            case Ready::Device: break;
            case Ready::Woken: return Failed(STATUS_CANCELLED);
            case Ready::TimedOut: return {STATUS_TIMEOUT, count};
            // errno here is the one poll left.
            case Ready::Failed: return Failed(StatusFromErrno(errno));
        }
    }
    return {STATUS_SUCCESS, count};
}

TransferResult WriteWithTimeouts(int fd, int wakeFd, const UCHAR* buffer, ULONG length,
                                 const SERIAL_TIMEOUTS& timeouts) {
    // Fixed once per call; the time already spent in earlier partial writes counts against it.
    LONGLONG deadline = TotalDeadline(Now(), timeouts.WriteTotalTimeoutMultiplier,
                                      timeouts.WriteTotalTimeoutConstant, length);
    ULONG count = 0;
    while (count < length) {
        ssize_t put = write(fd, buffer + count, length - count);
        if (put > 0) {
            count += static_cast<ULONG>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) return Failed(StatusFromErrno(errno));
        // A write returning 0 without an error falls through to here as well and waits for
        // POLLOUT, just like EAGAIN.
        switch (WaitReady(fd, wakeFd, POLLOUT, deadline)) {
            case Ready::Device: break;
            case Ready::Woken: return Failed(STATUS_CANCELLED);
            case Ready::TimedOut: return {STATUS_TIMEOUT, count};
            case Ready::Failed: return Failed(StatusFromErrno(errno));
        }
    }
    return {STATUS_SUCCESS, count};
}

}  // namespace serial::posix
