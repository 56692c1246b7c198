/*
 * Builds the progress window's spec and hands it to the host. The size comes from the progress
 * template converted to pixels, the position centres it on the desktop the host reports, and it is
 * marked topmost with the applet caption.
 */
#include "cpl/ui/progress_window.h"

#include <string>

#include "cpl/ui/dialog_templates.h"

namespace rdprobe {

host::ScreenSize ProgressWindowSize() {
    // Dereferences without a check, so kProgressTemplate must be among the library's templates.
    return DialogPixelSize(*FindDialogTemplate(kProgressTemplate));
}

host::ProgressWindowSpec CentreOnDesktop(host::ScreenSize desktop, host::ScreenSize window) {
    host::ProgressWindowSpec spec;
    // For example, a 1024 x 768 desktop and a 250 x 67 window give x = 387 and y = 350, the odd
    // pixel being dropped.
    spec.x = (desktop.width - window.width) / 2;
    spec.y = (desktop.height - window.height) / 2;
    spec.width = window.width;
    spec.height = window.height;
    return spec;
}

std::unique_ptr<host::ProgressWindow> CreateProgressWindow(host::ProgressWindows& windows,
                                                           host::Window owner,
                                                           std::string_view text) {
    host::ProgressWindowSpec spec = CentreOnDesktop(windows.DesktopSize(), ProgressWindowSize());
    spec.owner = owner;
    spec.caption = kAppletCaption;
    spec.text = std::string(text);
    spec.topmost = true;
    return windows.Create(spec);
}

}  // namespace rdprobe
