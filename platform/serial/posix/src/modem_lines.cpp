/*
 * Reads a tty's CTS, DSR, RING and DCD lines, blocks until one changes, and turns two readings
 * into serial wait-mask events. Read combines the TIOCMGET levels with the kernel's transition
 * counters where the device keeps them. WaitForChange blocks in TIOCMIWAIT. Stop ends that wait
 * from another thread by setting a stopped flag and signalling the waiting thread until it has
 * left the ioctl. LineEvents reports a line when its level differs or its counter moved, so a
 * pulse that returns to its level between readings still counts.
 */
#include "serial/modem_lines.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <linux/serial.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "errno_status.h"
#include "serial/ntddser.h"

namespace serial::posix {

ULONG LineEvents(const ModemLineState& before, const ModemLineState& after) {
    struct Line {
        ULONG state;
        ULONG ModemLineState::*changes;
        ULONG event;
    };
    static constexpr Line kLines[] = {
        {SERIAL_CTS_STATE, &ModemLineState::ctsChanges, SERIAL_EV_CTS},
        {SERIAL_DSR_STATE, &ModemLineState::dsrChanges, SERIAL_EV_DSR},
        {SERIAL_RI_STATE, &ModemLineState::ringChanges, SERIAL_EV_RING},
        {SERIAL_DCD_STATE, &ModemLineState::dcdChanges, SERIAL_EV_RLSD},
    };
    ULONG events = 0;
    for (const Line& line : kLines) {
        bool levelChanged = ((before.status ^ after.status) & line.state) != 0;
        if (levelChanged || before.*line.changes != after.*line.changes) events |= line.event;
    }
    return events;
}

ULONG ModemStatusFromTiocm(int lines) {
    ULONG status = 0;
    if ((lines & TIOCM_CTS) != 0) status |= SERIAL_CTS_STATE;
    if ((lines & TIOCM_DSR) != 0) status |= SERIAL_DSR_STATE;
    if ((lines & TIOCM_RNG) != 0) status |= SERIAL_RI_STATE;
    if ((lines & TIOCM_CD) != 0) status |= SERIAL_DCD_STATE;
    return status;
}

namespace {

// A real-time signal taken relative to SIGRTMIN, since that range is only known at run time.
int WakeSignal() { return SIGRTMIN + 3; }

void IgnoreWake(int) {}

// The wake signal only has to interrupt a blocked ioctl: a handler that does nothing, without
// SA_RESTART, installed once and only where the program has not claimed the signal.
void InstallWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        sigaction(WakeSignal(), nullptr, &current);
        // A handler or SIG_IGN the program already installed is left in place.
        if (current.sa_handler != SIG_DFL) return;
        struct sigaction action {};
        action.sa_handler = IgnoreWake;
        sigemptyset(&action.sa_mask);
        sigaction(WakeSignal(), &action, nullptr);
    });
}

class TtyModemLines final : public ModemLines {
public:
    explicit TtyModemLines(int fd) : fd_(fd) { InstallWakeHandler(); }

    NTSTATUS Read(ModemLineState* state) override {
        int lines = 0;
        if (ioctl(fd_, TIOCMGET, &lines) != 0) return StatusFromErrno(errno);
        *state = ModemLineState{};
        state->status = ModemStatusFromTiocm(lines);
        // Devices that do not count transitions are compared by level only.
        serial_icounter_struct counts{};
        if (ioctl(fd_, TIOCGICOUNT, &counts) == 0) {
            state->ctsChanges = static_cast<ULONG>(counts.cts);
            state->dsrChanges = static_cast<ULONG>(counts.dsr);
            state->ringChanges = static_cast<ULONG>(counts.rng);
            state->dcdChanges = static_cast<ULONG>(counts.dcd);
        }
        return STATUS_SUCCESS;
    }

    NTSTATUS WaitForChange() override {
        {
            std::lock_guard lock(lock_);
            if (stopped_) return STATUS_CANCELLED;
            // The waiter is recorded under the lock so Stop knows which thread to signal. stopped_
            // is checked first so a wait begun after Stop returns at once.
            waiter_ = pthread_self();
            waiting_ = true;
        }
        int result = ioctl(fd_, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD);
        int error = errno;
        std::lock_guard lock(lock_);
        waiting_ = false;
        // stopped_ takes precedence over the ioctl result, so a wait woken by Stop reports
        // STATUS_CANCELLED.
        if (stopped_) return STATUS_CANCELLED;
        if (result == 0 || error == EINTR) return STATUS_SUCCESS;  // a stray signal: re-read
        return StatusFromErrno(error);
    }

    void Stop() override {
        // The signal can arrive just before the waiter enters the ioctl, where it is lost;
        // it is sent again until the waiter has left.
        for (;;) {
            {
                std::lock_guard lock(lock_);
                stopped_ = true;
                // Stop returns once no wait is in progress. stopped_ stays set, so later
                // WaitForChange calls return STATUS_CANCELLED immediately.
                if (!waiting_) return;
                pthread_kill(waiter_, WakeSignal());
            }
            // The sleep runs outside the lock so the waiter can take it to clear waiting_.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    int fd_;
    std::mutex lock_;  // what follows
    bool stopped_ = false;
    bool waiting_ = false;
    pthread_t waiter_{};
};

}  // namespace

std::unique_ptr<ModemLines> OpenTtyModemLines(int fd) { return std::make_unique<TtyModemLines>(fd); }

}  // namespace serial::posix
