/*
 * Adapts scenarios to rdprobe's virtual hardware. ParseVirtualScenario uses the general scenario
 * parser but rejects any port holding the Oxlet3 reader. TerminalConfigText turns the scenario's
 * terminal text into configuration lines for the simulated card-terminal library. SimulatedPorts
 * makes one detection device per scenario port and attaches each to the virtual COM ports, which
 * share one manual clock. The devices are owned here, so they stay valid for the ports.
 */
#include "tools/rdprobe/sim_scenario.h"

#include <cstdio>

#include "sim/scenario/detection_device.h"

namespace rdprobe_tool {
namespace {

namespace scenario = sim::scenario;

// Each byte becomes two lowercase hex digits: the tag, the value's length, then each value byte.
// For example, HexTlv(1, "AB") gives "01024142".
std::string HexTlv(std::uint8_t tag, std::string_view value) {
    std::string hex;
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", tag);
    hex += byte;
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(value.size()));
    hex += byte;
    for (unsigned char c : value) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

}  // namespace

std::optional<scenario::SimScenario> ParseVirtualScenario(std::string_view text,
                                                          std::string& error) {
    auto parsed = scenario::ParseScenario(text, error);
    if (!parsed) return std::nullopt;
    for (const auto& [number, device] : parsed->ports) {
        if (device.kind == scenario::PortDeviceKind::Oxlet3) {
            error = "com" + std::to_string(number) +
                    ": the Oxlet3 reader is served on pseudo-terminals (simserve), not on virtual "
                    "ports";
            return std::nullopt;
        }
    }
    return parsed;
}

std::string TerminalConfigText(const std::optional<std::string>& terminal) {
    if (!terminal) return "init = -1\n";
    const std::string_view text = *terminal;
    // The first kTerminalIdentityLength characters go into object ff10. Any text after them, with
    // the next two characters skipped, goes into object 0020.
    const std::size_t identity = scenario::kTerminalIdentityLength;
    std::string config = "object.ff10 = " + HexTlv(1, text.substr(0, identity)) + "\n";
    if (text.size() > identity) {
        config += "object.0020 = " + HexTlv(15, text.substr(identity + 2)) + "\n";
    }
    return config;
}

SimulatedPorts::SimulatedPorts(const scenario::SimScenario& scenario) {
    for (const auto& [number, device] : scenario.ports) {
        std::unique_ptr<sim::detect::ByteStreamDevice> model =
            scenario::MakeDetectionDevice(device);
        // The port is added with whatever pointer MakeDetectionDevice returned, null included.
        // Only non-null devices are kept, and owning them here keeps the raw pointers given to
        // `ports` valid.
        ports.Add(number, model.get());
        if (model) devices_.push_back(std::move(model));
    }
}

}  // namespace rdprobe_tool
