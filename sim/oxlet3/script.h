#pragma once
// Timed scripts of reader events, as tools and tests write them:
//
//   insert@0.5,remove@1.2,unplug@2,plug@2.5,insert:t0@3
//
// Each event is an action, '@' and its time in seconds from the start of the script (a
// decimal number, 0 to 86400). Actions: insert (a card of the reader's default type),
// insert:<type> (a card type of card_types.h), remove, unplug, plug. Events run in time order;
// events at the same time in the order written.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line/clock.h"

namespace oxl::sim {

enum class ReaderAction : std::uint8_t { Insert, Remove, Unplug, Plug };

struct ScriptEvent {
    Time at{};
    ReaderAction action = ReaderAction::Insert;
    std::string card_type;  // Insert only; empty = the reader's default

    bool operator==(const ScriptEvent&) const = default;
};

using ReaderScript = std::vector<ScriptEvent>;

// The script, sorted by time; empty with *error set for bad text (an empty text is an empty
// script).
std::optional<ReaderScript> ParseScript(std::string_view text, std::string* error);

}  // namespace oxl::sim
