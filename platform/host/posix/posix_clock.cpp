/*
 * Derives the tick from CLOCK_MONOTONIC and sleeps with nanosleep.
 */
#include "platform/host/posix/posix_clock.h"

#include <cerrno>
#include <ctime>

namespace platform::posix {

std::uint32_t PosixClock::TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The count is built in 64 bits and cut to 32, so the tick wraps about every 49.7 days.
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void PosixClock::Sleep(std::uint32_t ms) {
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the time left in remaining, so after a signal the loop sleeps only the
    // rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace platform::posix
