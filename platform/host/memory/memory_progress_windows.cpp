/*
 * Create appends a record marked shown and returns a window that reaches that record by index; the
 * window appends each title it is given and marks the record not shown when it is destroyed.
 */
#include "platform/host/memory/memory_progress_windows.h"

namespace platform::memory {
namespace host = rdprobe::host;

namespace {

class RecordedWindow : public host::ProgressWindow {
  public:
    // The window holds an index rather than a reference to the element, because later Create calls
    // grow the vector and can move its records. The vector itself must outlive the window.
    RecordedWindow(std::vector<ProgressWindowRecord>& windows, std::size_t index)
        : windows_(windows), index_(index) {}
    ~RecordedWindow() override { windows_[index_].shown = false; }

    void SetTitle(std::string_view title) override { windows_[index_].titles.emplace_back(title); }

  private:
    std::vector<ProgressWindowRecord>& windows_;
    std::size_t index_;
};

}  // namespace

std::unique_ptr<host::ProgressWindow> MemoryProgressWindows::Create(
    const host::ProgressWindowSpec& spec) {
    windows_.push_back(ProgressWindowRecord{spec, {}, true});
    return std::make_unique<RecordedWindow>(windows_, windows_.size() - 1);
}

}  // namespace platform::memory
