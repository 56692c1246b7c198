/*
 * Models a card terminal with Init, Data and Close calls, configured from text.
 * ParseTerminalConfig reads key=value lines into a fresh TerminalConfig and replaces the caller's
 * config only when every line parses. TerminalModel answers SELECT and READ BINARY commands from
 * the configured objects. It counts selects to name the steps the config can make fail, and it
 * reports the reply length plus the configured overstate.
 */
#include "sim/ctapi/ct_terminal_model.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <utility>

namespace sim::ctapi {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    // Whitespace may appear anywhere, even inside a byte, so "9 0 00" yields 90 00.
    if (digits.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        std::uint8_t b = 0;
        if (!ParseNumber(std::string_view(digits).substr(i, 2), b, 16)) return false;
        bytes.push_back(b);
    }
    return true;
}

bool ApplySetting(std::string_view key, std::string_view value, TerminalConfig& config) {
    if (key == "init") return ParseNumber(value, config.initResult);
    if (key == "close") return ParseNumber(value, config.closeResult);
    if (key == "overstate") return ParseNumber(value, config.overstate);
    if (key == "fail") {
        while (!value.empty()) {
            const std::size_t comma = value.find(',');
            const std::string_view step = Trim(value.substr(0, comma));
            // Steps are comma-separated. An empty entry fails because it matches no name, but a
            // trailing comma ends the loop cleanly.
            if (step != "select1" && step != "read1" && step != "select2" && step != "read2") {
                return false;
            }
            config.failingSteps.emplace(step);
            value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        }
        return true;
    }
    // For example, object.FF10 = 01 02 stores bytes 01 02 under id 0xFF10, and a later line with
    // the same id replaces it.
    if (key.substr(0, 7) == "object.") {
        std::uint16_t id = 0;
        std::vector<std::uint8_t> bytes;
        if (!ParseNumber(key.substr(7), id, 16) || !ParseHexBytes(value, bytes)) return false;
        config.objects[id] = std::move(bytes);
        return true;
    }
    return false;
}

}  // namespace

bool ParseTerminalConfig(std::string_view text, TerminalConfig& config) {
    TerminalConfig parsed;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Text after # is dropped and blank lines are skipped. A remaining line without = rejects
        // the whole text.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return false;
        if (!ApplySetting(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), parsed)) {
            return false;
        }
    }
    // The caller's config is changed only here, after every line has parsed.
    config = std::move(parsed);
    return true;
}

TerminalConfig DefaultTerminalConfig() {
    TerminalConfig config;
    const std::string identity = "SIMULATED CARD TERMINAL PCMCIA 01";
    const std::string version = "1.0";
    // Each default object is a leading byte, a length byte, then the text's bytes.
    std::vector<std::uint8_t> first = {0x01, static_cast<std::uint8_t>(identity.size())};
    first.insert(first.end(), identity.begin(), identity.end());
    std::vector<std::uint8_t> second = {0x0F, static_cast<std::uint8_t>(version.size())};
    second.insert(second.end(), version.begin(), version.end());
    config.objects[0xFF10] = std::move(first);
    config.objects[0x0020] = std::move(second);
    return config;
}

void TerminalModel::Configure(TerminalConfig config) {
    config_ = std::move(config);
    // Reconfiguring closes the terminal and forgets any selection and select count.
    open_ = false;
    selected_ = -1;
    selects_ = 0;
}

bool TerminalModel::Fails(const char* step) const {
    return config_.failingSteps.count(step) != 0;
}

std::int8_t TerminalModel::Init(std::uint16_t ctn, std::uint16_t) {
    // Only terminal number 0 exists, and a second Init without Close fails. A nonzero initResult
    // is returned without opening the terminal.
    if (ctn != 0 || open_) return kErrInvalid;
    if (config_.initResult != 0) return config_.initResult;
    open_ = true;
    selected_ = -1;
    selects_ = 0;
    return 0;
}

std::int8_t TerminalModel::Data(std::uint16_t ctn, std::uint8_t* dad, std::uint8_t* sad,
                                std::uint16_t lenc, const std::uint8_t* command,
                                std::uint16_t* lenr, std::uint8_t* response) {
    if (ctn != 0 || !open_ || dad == nullptr || sad == nullptr || command == nullptr ||
        lenr == nullptr || response == nullptr || *dad != 1) {
        return kErrInvalid;
    }
    // The addresses are swapped before any reply, even when a failing step then returns an error.
    std::swap(*dad, *sad);
    const std::uint16_t room = *lenr;
    auto reply = [&](const std::vector<std::uint8_t>& bytes) -> std::int8_t {
        if (bytes.size() > room) return kErrMemory;
        if (!bytes.empty()) std::memcpy(response, bytes.data(), bytes.size());
        *lenr = static_cast<std::uint16_t>(bytes.size() + config_.overstate);
        return 0;
    };

    // A command counts as SELECT when it has seven bytes, INS A4 and P3 2, with the id in its last
    // two bytes.
    if (lenc == 7 && command[1] == 0xA4 && command[4] == 2) {
        ++selects_;
        // The first select is step select1; every later one is select2.
        const char* step = selects_ == 1 ? "select1" : "select2";
        if (Fails(step)) return kErrInvalid;
        const std::uint16_t id = static_cast<std::uint16_t>(command[5] * 256 + command[6]);
        if (config_.objects.count(id) == 0) {
            selected_ = -1;
            return reply({0x6A, 0x82});
        }
        selected_ = id;
        return reply({0x90, 0x00});
    }
    if (lenc == 5 && command[1] == 0xB0) {
        // Reads before or after the first select count as read1, and reads after any later select
        // count as read2.
        const char* step = selects_ <= 1 ? "read1" : "read2";
        if (Fails(step)) return kErrInvalid;
        // For example, a read after selecting an unknown id answers 6986, because that select
        // reset selected_ to -1.
        if (selected_ < 0) return reply({0x69, 0x86});
        std::vector<std::uint8_t> bytes = config_.objects[static_cast<std::uint16_t>(selected_)];
        bytes.push_back(0x90);
        bytes.push_back(0x00);
        return reply(bytes);
    }
    // Any other command answers 6D00.
    return reply({0x6D, 0x00});
}

std::int8_t TerminalModel::Close(std::uint16_t ctn) {
    if (ctn != 0 || !open_) return kErrInvalid;
    open_ = false;
    // Close always clears open_, even when closeResult reports an error.
    return config_.closeResult;
}

}  // namespace sim::ctapi
