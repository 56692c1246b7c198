// Progress windows as records: every window created, its title changes, and which are still
// shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cpl/host/progress_windows.h"

namespace platform::memory {

struct ProgressWindowRecord {
    rdprobe::host::ProgressWindowSpec spec;
    std::vector<std::string> titles;  // titles set after creation, in order
    bool shown = true;
};

class MemoryProgressWindows : public rdprobe::host::ProgressWindows {
  public:
    rdprobe::host::ScreenSize DesktopSize() override { return desktop_; }
    std::unique_ptr<rdprobe::host::ProgressWindow> Create(
        const rdprobe::host::ProgressWindowSpec& spec) override;

    void SetDesktopSize(rdprobe::host::ScreenSize size) { desktop_ = size; }
    const std::vector<ProgressWindowRecord>& Windows() const { return windows_; }

  private:
    rdprobe::host::ScreenSize desktop_{1024, 768};
    std::vector<ProgressWindowRecord> windows_;
};

}  // namespace platform::memory
