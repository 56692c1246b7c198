// Simulated hardware for `rdprobe --sim`: which reader sits on which COM port, and whether a
// card terminal answers through the card-terminal library, given as a list such as
//   com1=framed:22@19200,com2=poweron,com3=framed:23@9600+node1:22,com4=silent,
//   terminal="<identification text>"
// or by the name of a built-in scenario. Per COM port (com1 ... com255):
//   framed:CODE@SPEED[+nodeN:CODE...]  a reader of the framed protocol answering the device
//                                      code CODE (1-127) at SPEED baud, with addressed
//                                      peripherals at nodes N (1-31) answering their codes;
//   poweron                            a reader that answers the power-on test;
//   silent                             a device that hears everything and answers nothing;
//   none                               a port with nothing attached.
// Ports not listed do not exist. "terminal" gives the card terminal's identification text as
// the probe reads it: at most 32 characters of identity, optionally followed by " F" and a
// version of at most 99 characters; the value may be quoted ("...") to hold commas. Without
// "terminal" no terminal answers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/memory/manual_clock.h"
#include "platform/host/memory/virtual_com_ports.h"
#include "sim/detect/byte_stream_device.h"

namespace rdprobe_tool {

enum class PortDeviceKind { None, Framed, PowerOn, Silent };

struct PortDevice {
    PortDeviceKind kind = PortDeviceKind::None;
    int code = 0;
    std::uint32_t speed = 0;
    std::map<int, int> peripherals;  // node -> code
};

struct SimScenario {
    std::map<int, PortDevice> ports;
    std::optional<std::string> terminal;
};

struct NamedScenario {
    const char* name;
    const char* list;
    const char* description;
};

// The built-in scenarios.
const std::vector<NamedScenario>& NamedScenarios();

// Parses a scenario name or list; nothing, with `error` set to a one-line reason, when it is
// neither.
std::optional<SimScenario> ParseScenario(std::string_view text, std::string& error);

// The simulated card-terminal library's configuration for `terminal` (absent: CT_init fails).
std::string TerminalConfigText(const std::optional<std::string>& terminal);

// The scenario's ports on a virtual line; the devices live as long as this object, and time
// moves only while the detection waits (so a run takes no real time).
class SimulatedPorts {
  public:
    explicit SimulatedPorts(const SimScenario& scenario);
    SimulatedPorts(const SimulatedPorts&) = delete;
    SimulatedPorts& operator=(const SimulatedPorts&) = delete;

    platform::memory::ManualClock clock;
    platform::memory::VirtualComPorts ports{clock};

  private:
    std::vector<std::unique_ptr<sim::detect::ByteStreamDevice>> devices_;
};

}  // namespace rdprobe_tool
