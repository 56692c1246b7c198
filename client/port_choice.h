// What --port names: the built-in simulated reader with a card of a given type, or a real
// serial port by its device path.
#pragma once

#include <optional>
#include <string>

struct PortChoice {
    bool simulated = true;
    std::string card = "t1";  // simulated: the card type in the reader ("none": no card)
    std::string devicePath;   // real: the tty the reader is on
};

// "sim", "sim:<card>" or a device path (anything with a '/'). Null with *error for other text.
std::optional<PortChoice> ParsePortChoice(const std::string& text, std::string* error);

// The card types a simulated reader can hold, as --help lists them.
std::string CardTypeList();
