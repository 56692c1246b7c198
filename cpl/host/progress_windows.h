// A modeless window that shows one line of text while the caller blocks on a long step.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cpl/host/prompts.h"

namespace rdprobe::host {

// Where and how a progress window appears; sizes and positions in pixels.
struct ProgressWindowSpec {
    Window owner = nullptr;
    std::string caption;
    std::string text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool topmost = false;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
};

class ProgressWindow {
  public:
    // Destroys the window.
    virtual ~ProgressWindow() = default;
    virtual void SetTitle(std::string_view title) = 0;
};

class ProgressWindows {
  public:
    virtual ~ProgressWindows() = default;

    // Size of the desktop the windows are placed on.
    virtual ScreenSize DesktopSize() = 0;

    // Shows a window as described; null when it cannot be created. The caller owns the window
    // and destroys it by releasing it.
    virtual std::unique_ptr<ProgressWindow> Create(const ProgressWindowSpec& spec) = 0;
};

}  // namespace rdprobe::host
