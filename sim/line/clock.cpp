/*
 * Kernel system time, converted from 100-ns units to nanoseconds.
 */
#include "line/clock.h"

#include "nt/ke.h"

namespace oxl::sim {

Time Now() {
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    return Time(now.QuadPart * 100);
}

}  // namespace oxl::sim
