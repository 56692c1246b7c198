// The progress window shown while one detection step blocks: caption "Rdprobe", the given
// text, centred on the desktop and above other windows. It has no button and stays until its
// creator releases it.
#pragma once

#include <memory>
#include <string_view>

#include "cpl/host/progress_windows.h"

namespace rdprobe {

inline constexpr const char* kAppletCaption = "Rdprobe";

// The window's size from its template (125 x 41 dialog units in the 8-point dialog font,
// whose base units are 6 x 13 pixels).
host::ScreenSize ProgressWindowSize();

// Top-left corner that centres `window` on `desktop`: each difference halved, truncated toward
// zero (so a window larger than the desktop gets a negative coordinate).
host::ProgressWindowSpec CentreOnDesktop(host::ScreenSize desktop, host::ScreenSize window);

// Shows the window with `text`; null when the host cannot create it.
std::unique_ptr<host::ProgressWindow> CreateProgressWindow(host::ProgressWindows& windows,
                                                           host::Window owner,
                                                           std::string_view text);

}  // namespace rdprobe
