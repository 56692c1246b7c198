// The process list through the tool-help snapshot functions, looked up in KERNEL32 when first
// needed: a system without them (the Windows NT 4 family) answers Available() false.
#pragma once

#include "cpl/host/process_snapshots.h"

namespace platform::win32 {

class Win32ProcessSnapshots : public rdprobe::host::ProcessSnapshots {
  public:
    bool Available() override;
    std::optional<std::vector<rdprobe::host::ProcessEntry>> Take() override;

  private:
    // The three entry points, or false when one is missing.
    bool Bind();

    void* createSnapshot_ = nullptr;
    void* firstProcess_ = nullptr;
    void* nextProcess_ = nullptr;
};

}  // namespace platform::win32
