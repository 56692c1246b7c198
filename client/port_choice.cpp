/*
 * Turns the --port text into a PortChoice and checks simulated card names against kCardTypes;
 * CardTypeList joins those names with ", " for messages and help.
 */
#include "client/port_choice.h"

#include "card/card_types.h"

std::string CardTypeList() {
    std::string list;
    for (std::string_view type : oxl::sim::kCardTypes) {
        if (!list.empty()) list += ", ";
        list += type;
    }
    return list;
}

std::optional<PortChoice> ParsePortChoice(const std::string& text, std::string* error) {
    PortChoice spec;
    // Plain "sim" keeps the default card set in PortChoice.
    if (text == "sim") return spec;
    if (text.rfind("sim:", 0) == 0) {
        spec.card = text.substr(4);
        for (std::string_view type : oxl::sim::kCardTypes) {
            if (type == spec.card) return spec;
        }
        *error = "unknown card type " + spec.card + " (known: " + CardTypeList() + ")";
        return std::nullopt;
    }
    // Any '/' marks a device path, which is not checked here.
    if (text.find('/') != std::string::npos) {
        spec.simulated = false;
        spec.devicePath = text;
        return spec;
    }
    *error = "--port takes sim, sim:<card> or a device path, not " + text;
    return std::nullopt;
}
