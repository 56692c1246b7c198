/*
 * Turns a card type name into a CardConfig, and MakeCard turns it into a Card with either the
 * built-in application or a remote one. The names vicc and vicc-t0, each with an optional :PORT,
 * are parsed by ParseRemoteType and share RemoteConfig. CardConfigFor and MakeCard therefore give
 * a remote type the same configuration.
 */
#include "card/card_types.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "vpcd/remote_application.h"

namespace oxl::sim {
namespace {

// Historical bytes: a category indicator 80 and a short text, so tools show something.
CardConfig Base(std::uint8_t protocol, std::string_view label) {
    // Example: the label OXL T0 gives 7 historical bytes, 80 followed by its six characters.
    CardConfig c;
    c.protocol = protocol;
    c.historical = {0x80};
    for (char ch : label) c.historical.push_back(static_cast<std::uint8_t>(ch));
    return c;
}

struct RemoteType {
    std::uint8_t protocol;
    std::uint16_t port;  // 0: the card starts its own peer on a free port
};

std::optional<RemoteType> ParseRemoteType(std::string_view type) {
    // Without a colon, find returns npos and substr keeps the whole name.
    const std::size_t colon = type.find(':');
    const std::string_view name = type.substr(0, colon);
    RemoteType remote{};
    if (name == "vicc") {
        remote.protocol = 1;
    } else if (name == "vicc-t0") {
        remote.protocol = 0;
    } else {
        return std::nullopt;
    }
    if (colon == std::string_view::npos) return remote;
    const std::string_view port = type.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The port must be digits only and within 1..65535. vicc:, vicc:0, vicc:80x and numbers too
    // large to parse all give no type, so port 0 arises only when no colon was given.
    if (error != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    remote.port = static_cast<std::uint16_t>(value);
    return remote;
}

CardConfig RemoteConfig(const RemoteType& remote) {
    CardConfig c = Base(remote.protocol, remote.protocol == 0 ? "OXL VICC T0" : "OXL VICC");
    // Both remote types use TA1 13, plus a longer waiting time for their protocol.
    c.ta1 = 0x13;
    if (remote.protocol == 0) {
        c.wi = 40;  // about 4 s
    } else {
        c.ifsc = 254;
        c.bwi = 5;  // about 3.2 s
    }
    return c;
}

std::string ViccLauncher() {
    const char* chosen = std::getenv("OXL_RUN_VICC");
    // A set, non-empty OXL_RUN_VICC variable wins; otherwise the value of the OXL_RUN_VICC macro
    // is used.
    return chosen != nullptr && *chosen != '\0' ? chosen : OXL_RUN_VICC;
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
    // Remote names are tried last, after every fixed name.
    if (const auto remote = ParseRemoteType(type)) return RemoteConfig(*remote);
    return std::nullopt;
}

std::unique_ptr<Card> MakeCard(std::string_view type) {
    // Remote types are checked before CardConfigFor so they get a RemoteApplication rather than
    // the built-in one. A launcher is set only when no port was named.
    if (const auto remote = ParseRemoteType(type)) {
        vpcd::RemoteOptions options;
        options.port = remote->port;
        if (remote->port == 0) options.launcher = ViccLauncher();
        return std::make_unique<Card>(RemoteConfig(*remote),
                                      std::make_unique<vpcd::RemoteApplication>(options));
    }
    auto config = CardConfigFor(type);
    if (!config) return nullptr;
    // Unknown names end here as null. The rest get the built-in Application through the
    // one-argument Card constructor.
    return std::make_unique<Card>(std::move(*config));
}

}  // namespace oxl::sim
