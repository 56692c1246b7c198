// The control-panel protocol: the panel loads the library, asks how many applets it holds and
// what each is called, and opens one with a double click, which runs the applet's run.
#pragma once

#include <cstdint>

#include "cpl/host/host.h"

extern "C" {

// What CPL_INQUIRE fills in: the applet's icon, name and description as resource ids.
struct CPLINFO {
    std::int32_t idIcon;
    std::int32_t idName;
    std::int32_t idInfo;
    std::intptr_t lData;
};

}  // extern "C"

namespace rdprobe {

inline constexpr unsigned kCplInit = 1;
inline constexpr unsigned kCplGetCount = 2;
inline constexpr unsigned kCplInquire = 3;
inline constexpr unsigned kCplSelect = 4;
inline constexpr unsigned kCplDblclk = 5;
inline constexpr unsigned kCplStop = 6;
inline constexpr unsigned kCplExit = 7;
inline constexpr unsigned kCplNewInquire = 8;

inline constexpr std::int32_t kAppletIcon = 1;

// CPL_INIT: 1. CPL_GETCOUNT: 1 (one applet). CPL_INQUIRE: fills the CPLINFO that `param2`
// points to (nothing for a null pointer) and returns 0. CPL_DBLCLK: runs StartApp owned by
// `window` and returns 0, whatever the run's result. Every other message: 0, nothing done.
long CPlApplet(host::Host& host, host::Window window, unsigned message, std::intptr_t param1,
               std::intptr_t param2);

}  // namespace rdprobe
