// The applet's run: platform check, presence of rdprobe.ini, welcome question, detection, the
// result dialog, writing the chosen configuration (Windows NT services, or the Windows 95
// registration unless a restart is already pending), the restart question on the Windows 95
// family and the manual configuration offer on Windows NT 4, and the release of the result,
// exactly once. Synchronous, on the caller's thread; the result lives only for the run.
#pragma once

#include "cpl/host/host.h"

namespace rdprobe {

inline constexpr const char* kDetectionIncompleteText =
    "The SmartCard Reader detection is not complete";

// 1 when the run reached its end or stopped because rdprobe.ini is missing; 0 when the welcome
// question was not answered OK or the detection did not run.
int StartApp(host::Host& host, host::Window parent);

// StartApp with `parent`; the text has no effect on the run.
int SetupDeviceDetection(host::Host& host, host::Window parent, const char* text);

}  // namespace rdprobe
