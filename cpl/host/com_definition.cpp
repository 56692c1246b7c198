/*
 * Parses mode-style serial definitions into LineSettings and recognises plain COMn port names.
 * BuildCommDcb drops an optional device name and splits the rest at commas. It then hands each
 * field to its own parser in a fixed order: baud, parity, data bits, stop bits, flow letter. It
 * works on a copy, so a failure anywhere leaves the caller's settings untouched. Flow control is
 * rewritten whether or not the letter is given.
 */
#include "cpl/host/com_definition.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace rdprobe::host {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Drops a leading "COMn" or "COMn:" device name.
std::string_view SkipDeviceName(std::string_view text) {
    text = Trim(text);
    // Text shorter than three characters cannot begin with "COM", so it is returned as it is.
    if (text.size() < 3) return text;
    std::string prefix;
    for (char c : text.substr(0, 3))
        prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (prefix != "COM") return text;
    std::size_t i = 3;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // "COM" with no digits after it is not taken as a device name, so the text is kept whole and
    // then fails as a baud rate.
    if (i == 3) return text;
    if (i < text.size() && text[i] == ':') ++i;
    return Trim(text.substr(i));
}

bool ParseBaud(std::string_view field, std::uint32_t& baud) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field must be digits giving a nonzero rate; "96x" and "0" are both refused.
    if (ec != std::errc() || end != field.data() + field.size() || value == 0) return false;
    // The mode command's two-digit abbreviations of the classic rates.
    static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 9> kShortForms = {
        {{11, 110},
         {15, 150},
         {30, 300},
         {60, 600},
         {12, 1200},
         {24, 2400},
         {48, 4800},
         {96, 9600},
         {19, 19200}}};
    // Only exact two-digit abbreviations are mapped: "96" becomes 9600 and "19" becomes 19200,
    // while any other number, such as 14400, passes through unchanged.
    for (const auto& [shortForm, rate] : kShortForms) {
        if (value == shortForm) value = rate;
    }
    baud = value;
    return true;
}

bool ParseParity(std::string_view field, Parity& parity) {
    if (field.size() != 1) return false;
    switch (std::tolower(static_cast<unsigned char>(field[0]))) {
        case 'n':
            parity = Parity::None;
            return true;
        case 'o':
            parity = Parity::Odd;
            return true;
        case 'e':
            parity = Parity::Even;
            return true;
        case 'm':
            parity = Parity::Mark;
            return true;
        case 's':
            parity = Parity::Space;
            return true;
        default:
            return false;
    }
}

bool ParseDataBits(std::string_view field, std::uint8_t& bits) {
    // Only a single digit from 5 to 8 is accepted; "8" stores 8.
    if (field.size() != 1 || field[0] < '5' || field[0] > '8') return false;
    bits = static_cast<std::uint8_t>(field[0] - '0');
    return true;
}

bool ParseStopBits(std::string_view field, StopBits& stop) {
    if (field == "1")
        stop = StopBits::One;
    else if (field == "1.5")
        stop = StopBits::OneAndHalf;
    else if (field == "2")
        stop = StopBits::Two;
    else
        return false;
    return true;
}

// The only letters BuildCommDcb passes in are 0 (no flow field), 'x' and 'p'. With 0, all four
// flow flags go off and DTR and RTS are plainly enabled. With 'p', CTS and DSR output flow are on
// and both lines use handshake. With 'x', only XON/XOFF is on.
void ApplyFlowControl(char letter, LineSettings& s) {
    const bool hardware = letter == 'p';
    const bool software = letter == 'x';
    s.outX = software;
    s.inX = software;
    s.outxCtsFlow = hardware;
    s.outxDsrFlow = hardware;
    s.dtrControl = hardware ? LineControl::Handshake : LineControl::Enable;
    s.rtsControl = hardware ? LineControl::Handshake : LineControl::Enable;
}

}  // namespace

bool BuildCommDcb(std::string_view definition, LineSettings& settings) {
    std::vector<std::string_view> fields;
    std::string_view rest = SkipDeviceName(definition);
    // A definition that is blank or only a device name has no baud field and fails.
    if (rest.empty()) return false;
    while (true) {
        const std::size_t comma = rest.find(',');
        // Each field is trimmed, so "9600, n ,8" yields "9600", "n" and "8". An empty field
        // between two commas stays empty and fails its parser.
        fields.push_back(Trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // A definition has at most five fields; a sixth makes the whole definition malformed.
    if (fields.size() > 5) return false;

    // Because the fields are parsed into a copy, "9600,q" fails without changing even the caller's
    // baud rate.
    LineSettings s = settings;
    if (!ParseBaud(fields[0], s.baudRate)) return false;
    if (fields.size() > 1 && !ParseParity(fields[1], s.parity)) return false;
    if (fields.size() > 2 && !ParseDataBits(fields[2], s.byteSize)) return false;
    if (fields.size() > 3 && !ParseStopBits(fields[3], s.stopBits)) return false;
    char flow = 0;
    if (fields.size() > 4) {
        if (fields[4].size() != 1) return false;
        flow = static_cast<char>(std::tolower(static_cast<unsigned char>(fields[4][0])));
        if (flow != 'x' && flow != 'p') return false;
    }
    // This runs even with no fifth field: flow stays 0, so "COM1:9600" turns off any handshake the
    // settings had.
    ApplyFlowControl(flow, s);
    settings = s;
    return true;
}

int ComPortNumber(std::string_view name) {
    // The name needs "COM" plus at least one more character.
    if (name.size() < 4) return 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
    }
    int number = 0;
    auto [end, ec] = std::from_chars(name.data() + 3, name.data() + name.size(), number);
    // The rest must be a whole positive number: "COM3" gives 3, while "COM3:", "COM0" and "COM-1"
    // give 0.
    if (ec != std::errc() || end != name.data() + name.size() || number < 1) return 0;
    return number;
}

}  // namespace rdprobe::host
