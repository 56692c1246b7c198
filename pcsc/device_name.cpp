#include "pcsc/device_name.h"

#include <vector>

namespace {

std::vector<std::string> SplitAtColons(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) return parts;
        start = colon + 1;
    }
}

}  // namespace

std::optional<DeviceName> ParseDeviceName(const std::string& text, std::string* error) {
    // The port is everything before the first part that has a '=' (a card type may have
    // colons of its own).
    std::vector<std::string> parts = SplitAtColons(text);
    size_t options = 0;
    std::string portText;
    for (; options < parts.size() && parts[options].find('=') == std::string::npos; ++options) {
        portText += (options ? ":" : "") + parts[options];
    }
    // "sim" alone would be stat()ed by pcscd and refused; only the form with a card passes.
    if (portText == "sim") {
        *error = "a simulated reader is named sim:CARD";
        return std::nullopt;
    }
    auto port = ParsePortChoice(portText, error);
    if (!port) return std::nullopt;
    DeviceName name{*port, {}, true};
    for (size_t i = options; i < parts.size(); ++i) {
        const std::string& option = parts[i];
        if (option.rfind("control=", 0) == 0 && option.size() > 8) {
            if (!name.port.simulated) {
                *error = "control= is for the simulated reader only";
                return std::nullopt;
            }
            name.controlPath = option.substr(8);
        } else if (option == "presence=poll" || option == "presence=events") {
            name.eventPresence = option == "presence=events";
        } else {
            *error =
                "unknown option \"" + option + "\" (known: control=PATH, presence=poll|events)";
            return std::nullopt;
        }
    }
    return name;
}
