// The system's process list, as its snapshot functions give it. A system may not have those
// functions at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rdprobe::host {

struct ProcessEntry {
    std::string exeFile;  // the executable's path as the system reports it
    std::uint32_t processId = 0;
};

class ProcessSnapshots {
  public:
    virtual ~ProcessSnapshots() = default;

    // Whether the snapshot functions exist on this system.
    virtual bool Available() = 0;
    // The processes running now, or nothing when no snapshot could be taken.
    virtual std::optional<std::vector<ProcessEntry>> Take() = 0;
};

}  // namespace rdprobe::host
