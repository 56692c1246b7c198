// Which simulated device sits on which COM port, and whether a card terminal answers through
// the card-terminal library, given as a list such as
//   com1=framed:22@19200,com2=poweron,com3=framed:23@9600+node1:22,com4=silent,
//   com5=oxlet3:t0,terminal="<identification text>"
// or by the name of a built-in scenario. Per COM port (com1 ... com255):
//   framed:CODE@SPEED[+nodeN:CODE...]  a reader of the framed protocol answering the device
//                                      code CODE (1-127) at SPEED baud, with addressed
//                                      peripherals at nodes N (1-31) answering their codes;
//   poweron                            a reader that answers the power-on test;
//   silent                             a device that hears everything and answers nothing;
//   oxlet3[:CARD]                      the Oxlet3 reader with a card of a named type
//                                      (card/card_types.h; t1 when none is named);
//   none                               a port with nothing attached.
// Ports not listed do not exist. "terminal" gives the card terminal's identification text as
// the probe reads it: at most 32 characters of identity, optionally followed by " F" and a
// version of at most 99 characters; the value may be quoted ("...") to hold commas. Without
// "terminal" no terminal answers.
//
// The grammar is shared by every program that builds simulated hardware from a list (the
// utility's front end on virtual ports, the pseudo-terminal server); each decides which of
// the devices it can put where. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::scenario {

enum class PortDeviceKind { None, Framed, PowerOn, Silent, Oxlet3 };

struct PortDevice {
    PortDeviceKind kind = PortDeviceKind::None;
    int code = 0;                    // Framed
    std::uint32_t speed = 0;         // Framed
    std::map<int, int> peripherals;  // Framed: node -> code
    std::string card;                // Oxlet3: the card type in the reader
};

// The identity part of a terminal's text; a version may follow it after " F".
inline constexpr std::size_t kTerminalIdentityLength = 32;

struct SimScenario {
    std::map<int, PortDevice> ports;  // by COM port number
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

}  // namespace sim::scenario
