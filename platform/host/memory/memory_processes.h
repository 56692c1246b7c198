// A process list set by the test; the snapshot functions may be made absent, or a snapshot
// made to fail.
#pragma once

#include <optional>
#include <vector>

#include "cpl/host/process_snapshots.h"

namespace platform::memory {

class MemoryProcesses : public rdprobe::host::ProcessSnapshots {
  public:
    bool Available() override { return available; }
    std::optional<std::vector<rdprobe::host::ProcessEntry>> Take() override {
        ++snapshots;
        if (!available || snapshotFails) return std::nullopt;
        return processes;
    }

    bool available = true;
    bool snapshotFails = false;
    std::vector<rdprobe::host::ProcessEntry> processes;
    int snapshots = 0;
};

}  // namespace platform::memory
