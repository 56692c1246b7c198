/*
 * Parses scenario text into a map from COM port to device description, plus an optional terminal
 * text. ParseScenario first compares the text with the built-in names and, on a match, parses that
 * scenario's list instead. Otherwise Entries cuts the text at unquoted commas, and each key=value
 * entry goes either to the terminal check or, for comN keys, to ParseDevice and ParseFramed. The
 * first bad entry stops parsing with a one-line reason in `error`, and no partial scenario is
 * returned.
 */
#include "sim/scenario/scenario.h"

#include <algorithm>
#include <charconv>

#include "card/card_types.h"

namespace sim::scenario {
namespace {

constexpr std::size_t kMaxVersionLength = 99;
constexpr int kMaxPort = 255;
constexpr int kMaxNode = 31;

// The whole text must be a decimal integer within [low, high]; trailing characters, an empty text
// or a value out of range (such as "0" with low 1) give nothing.
std::optional<int> Number(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Splits at the commas that are not inside double quotes.
std::optional<std::vector<std::string_view>> Entries(std::string_view text) {
    std::vector<std::string_view> entries;
    bool quoted = false;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last entry is pushed too. "a,,b" gives three
    // entries with an empty one in the middle, and an empty text gives one empty entry, which the
    // caller rejects as malformed.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The quotes stay in the entries; only the terminal value has its surrounding quotes
        // removed, later.
        if (i < text.size() && text[i] == '"') quoted = !quoted;
        if (i == text.size() || (text[i] == ',' && !quoted)) {
            entries.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quoted) return std::nullopt;
    return entries;
}

bool ParseFramed(std::string_view spec, PortDevice& device) {
    // CODE@SPEED[+nodeN:CODE...]
    std::size_t plus = spec.find('+');
    const std::string_view main = spec.substr(0, plus);
    const std::size_t at = main.find('@');
    if (at == std::string_view::npos) return false;
    // For "22@9600+node1:22" the main part is "22@9600", giving code 22 and speed 9600; each later
    // '+' segment adds one peripheral, here node 1 with code 22.
    const auto code = Number(main.substr(0, at), 1, 127);
    const auto speed = Number(main.substr(at + 1), 1, 1000000);
    if (!code || !speed) return false;
    device.kind = PortDeviceKind::Framed;
    device.code = *code;
    device.speed = static_cast<std::uint32_t>(*speed);
    while (plus != std::string_view::npos) {
        const std::size_t next = spec.find('+', plus + 1);
        const std::string_view node = spec.substr(
            plus + 1, next == std::string_view::npos ? std::string_view::npos : next - plus - 1);
        const std::size_t colon = node.find(':');
        if (node.substr(0, 4) != "node" || colon == std::string_view::npos) return false;
        const auto number = Number(node.substr(4, colon - 4), 1, kMaxNode);
        const auto nodeCode = Number(node.substr(colon + 1), 1, 127);
        if (!number || !nodeCode) return false;
        // A node named twice keeps the code from its last segment.
        device.peripherals[*number] = *nodeCode;
        plus = next;
    }
    return true;
}

bool ParseDevice(std::string_view spec, PortDevice& device) {
    // "none" keeps the default kind None, so the port exists with nothing attached.
    if (spec == "none") return true;
    if (spec == "poweron") {
        device.kind = PortDeviceKind::PowerOn;
        return true;
    }
    if (spec == "silent") {
        device.kind = PortDeviceKind::Silent;
        return true;
    }
    if (spec == "oxlet3" || spec.substr(0, 7) == "oxlet3:") {
        device.kind = PortDeviceKind::Oxlet3;
        // The card type must be one of the names in kCardTypes; a bare "oxlet3" takes
        // kDefaultCardType.
        device.card = spec == "oxlet3" ? oxl::sim::kDefaultCardType : spec.substr(7);
        return std::find(oxl::sim::kCardTypes.begin(), oxl::sim::kCardTypes.end(), device.card) !=
               oxl::sim::kCardTypes.end();
    }
    return spec.substr(0, 7) == "framed:" && ParseFramed(spec.substr(7), device);
}

bool ValidTerminal(std::string_view text) {
    // Text of up to 32 characters is all identity. Longer text must have " F" right after the 32nd
    // character, then at most 99 version characters, so at most 133 characters in all.
    if (text.size() <= kTerminalIdentityLength) return true;
    return text.substr(kTerminalIdentityLength, 2) == " F" &&
           text.size() - kTerminalIdentityLength - 2 <= kMaxVersionLength;
}

}  // namespace

const std::vector<NamedScenario>& NamedScenarios() {
    static const std::vector<NamedScenario> scenarios = {
        {"demo",
         "com1=framed:22@9600,com2=poweron,com3=framed:23@19200+node1:22,com4=silent,"
         "terminal=\"ORVI PCMCIA CT SLOT 0 ID: VT2-01 F2.10\"",
         "an Oxlet on COM1 (code 22 at 9600 baud), a power-on reader on COM2, an Oxlet with a\n"
         "  peripheral node on COM3 (code 23 at 19200 baud, node 1 answering 22), a silent device "
         "on\n"
         "  COM4, and a card terminal"},
        {"empty", "com1=none,com2=none,com3=none,com4=none",
         "four ports with nothing attached, and no card terminal"},
    };
    return scenarios;
}

std::optional<SimScenario> ParseScenario(std::string_view text, std::string& error) {
    for (const NamedScenario& named : NamedScenarios()) {
        // A built-in name parses its own list through this same function; the built-in lists are
        // not names, so the recursion goes only one level deep.
        if (text == named.name) return ParseScenario(named.list, error);
    }
    const auto entries = Entries(text);
    if (!entries) {
        error = "unbalanced quote in the scenario";
        return std::nullopt;
    }
    SimScenario scenario;
    for (std::string_view entry : *entries) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            error = "unknown scenario or malformed entry '" + std::string(entry) + "'";
            return std::nullopt;
        }
        const std::string_view key = entry.substr(0, equals);
        std::string_view value = entry.substr(equals + 1);
        if (key == "terminal") {
            // Only a pair of surrounding quotes is stripped; a quote left inside the value, as in
            // "a"b", rejects it.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            if (value.find('"') != std::string_view::npos || !ValidTerminal(value)) {
                error =
                    "terminal text must be up to 32 characters, optionally followed by \" F\" "
                    "and a version of up to 99";
                return std::nullopt;
            }
            // A second terminal entry replaces the first.
            scenario.terminal = std::string(value);
            continue;
        }
        const auto port =
            key.substr(0, 3) == "com" ? Number(key.substr(3), 1, kMaxPort) : std::nullopt;
        PortDevice device;
        // Keys must be com1 to com255, and a port listed twice is an error rather than an
        // override.
        if (!port || scenario.ports.count(*port) != 0 || !ParseDevice(value, device)) {
            error = "malformed scenario entry '" + std::string(entry) + "'";
            return std::nullopt;
        }
        scenario.ports[*port] = device;
    }
    return scenario;
}

}  // namespace sim::scenario
