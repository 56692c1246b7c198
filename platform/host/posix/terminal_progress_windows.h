// Progress windows as a progress line on a terminal. By style:
//   Transient  when `interactive` (the stream is a terminal) the window's text is shown on one
//              line that is cleared when the window goes; otherwise nothing is written;
//   Kept       every window and every new title writes its line, which stays, so a run's
//              transcript shows each step.
// Placement has no meaning on a terminal and is ignored.
#pragma once

#include <ostream>

#include "cpl/host/progress_windows.h"

namespace platform::posix {

class TerminalProgressWindows : public rdprobe::host::ProgressWindows {
  public:
    enum class Style { Transient, Kept };

    TerminalProgressWindows(std::ostream& out, bool interactive, Style style = Style::Transient)
        : out_(out), interactive_(interactive), style_(style) {}

    // A nominal desktop, so placements come out sensible.
    rdprobe::host::ScreenSize DesktopSize() override { return {1024, 768}; }
    std::unique_ptr<rdprobe::host::ProgressWindow> Create(
        const rdprobe::host::ProgressWindowSpec& spec) override;

  private:
    std::ostream& out_;
    bool interactive_;
    Style style_;
};

}  // namespace platform::posix
