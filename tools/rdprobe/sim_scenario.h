// Simulated hardware for `rdprobe --sim`: a scenario (sim/scenario/scenario.h) on virtual COM
// ports and the simulated card-terminal library.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/memory/manual_clock.h"
#include "platform/host/memory/virtual_com_ports.h"
#include "sim/detect/byte_stream_device.h"
#include "sim/scenario/scenario.h"

namespace rdprobe_tool {

// Parses a scenario for virtual ports: nothing, with `error` set to a one-line reason, when it
// is not one or names a device that only lives on a real line (the Oxlet3 reader).
std::optional<sim::scenario::SimScenario> ParseVirtualScenario(std::string_view text,
                                                               std::string& error);

// The simulated card-terminal library's configuration for `terminal` (absent: CT_init fails).
std::string TerminalConfigText(const std::optional<std::string>& terminal);

// The scenario's ports on a virtual line; the devices live as long as this object, and time
// moves only while the detection waits (so a run takes no real time).
class SimulatedPorts {
  public:
    explicit SimulatedPorts(const sim::scenario::SimScenario& scenario);
    SimulatedPorts(const SimulatedPorts&) = delete;
    SimulatedPorts& operator=(const SimulatedPorts&) = delete;

    platform::memory::ManualClock clock;
    platform::memory::VirtualComPorts ports{clock};

  private:
    std::vector<std::unique_ptr<sim::detect::ByteStreamDevice>> devices_;
};

}  // namespace rdprobe_tool
