#include "card/card_types.h"

namespace oxl::sim {
namespace {

// Historical bytes: a category indicator 80 and a short text, so tools show something.
CardConfig Base(std::uint8_t protocol, std::string_view label) {
    CardConfig c;
    c.protocol = protocol;
    c.historical = {0x80};
    for (char ch : label) c.historical.push_back(static_cast<std::uint8_t>(ch));
    return c;
}

}  // namespace

std::optional<CardConfig> CardConfigFor(std::string_view type) {
    if (type == "t0") {
        CardConfig c = Base(0, "OXL T0");
        c.ta1 = 0x13;
        return c;
    }
    if (type == "t1") {
        CardConfig c = Base(1, "OXL T1");
        c.ta1 = 0x13;
        c.ifsc = 254;
        return c;
    }
    if (type == "dual") {
        CardConfig c = Base(1, "OXL DUAL");
        c.dual = true;
        c.ta1 = 0x13;
        c.ifsc = 254;
        return c;
    }
    if (type == "inverse") {
        CardConfig c = Base(0, "OXL INV");
        c.convention = Convention::Inverse;
        return c;
    }
    if (type == "none") {
        CardConfig c;
        c.present = false;
        return c;
    }
    if (type == "mute") {
        CardConfig c = Base(1, "OXL MUTE");
        c.mute = true;
        return c;
    }
    return std::nullopt;
}

std::unique_ptr<Card> MakeCard(std::string_view type) {
    auto config = CardConfigFor(type);
    if (!config) return nullptr;
    return std::make_unique<Card>(std::move(*config));
}

}  // namespace oxl::sim
