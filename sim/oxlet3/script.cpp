/*
 * Parses comma-separated reader events into a ReaderScript: ParseScript splits the text on commas,
 * ParseEvent splits each item at '@' and an optional ':' and checks time, action and card type,
 * and the events are then sorted by time. The first failure stops parsing and leaves its message
 * in *error.
 */
#include "oxlet3/script.h"

#include <algorithm>
#include <charconv>

#include "card/card_types.h"

namespace oxl::sim {
namespace {

// Upper bound of an event time in seconds, the 86400 of the error text.
constexpr double kLongestScriptSeconds = 86400;

std::optional<ReaderAction> ActionNamed(std::string_view name) {
    if (name == "insert") return ReaderAction::Insert;
    if (name == "remove") return ReaderAction::Remove;
    if (name == "unplug") return ReaderAction::Unplug;
    if (name == "plug") return ReaderAction::Plug;
    return std::nullopt;
}

std::optional<Time> ParseSeconds(std::string_view text) {
    // Digits with at most one decimal point; no sign, no exponent.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        std::count(text.begin(), text.end(), '.') > 1 || text == ".") {
        // A lone "." passes the character and count checks yet holds no number.
        return std::nullopt;
    }
    double seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || seconds > kLongestScriptSeconds) {
        return std::nullopt;
    }
    // Example: "2.5" becomes 2.5 seconds, truncated to Time's tick by duration_cast.
    return std::chrono::duration_cast<Time>(std::chrono::duration<double>(seconds));
}

bool ParseEvent(std::string_view text, ScriptEvent* event, std::string* error) {
    // Only the first '@' splits, so a second one lands in the time text and fails it.
    size_t at = text.find('@');
    if (at == std::string_view::npos) {
        *error = "event \"" + std::string(text) + "\" has no '@time'";
        return false;
    }
    std::string_view what = text.substr(0, at);
    std::optional<Time> time = ParseSeconds(text.substr(at + 1));
    if (!time) {
        *error = "event \"" + std::string(text) + "\" has a bad time (seconds, 0 to 86400)";
        return false;
    }
    std::string_view type;
    // Example: "insert:t0@3" gives action "insert", type "t0" and time 3 s; without ':' the type
    // stays empty, meaning the reader's default.
    size_t colon = what.find(':');
    bool typed = colon != std::string_view::npos;
    if (typed) {
        type = what.substr(colon + 1);
        what = what.substr(0, colon);
    }
    std::optional<ReaderAction> action = ActionNamed(what);
    if (!action) {
        *error = "unknown action \"" + std::string(what) + "\" (insert, remove, unplug, plug)";
        return false;
    }
    if (typed && *action != ReaderAction::Insert) {
        *error = "only insert takes a card type: \"" + std::string(text) + "\"";
        return false;
    }
    if (typed && !CardConfigFor(type)) {
        *error = "unknown card type \"" + std::string(type) + "\"";
        return false;
    }
    *event = ScriptEvent{*time, *action, std::string(type)};
    return true;
}

}  // namespace

std::optional<ReaderScript> ParseScript(std::string_view text, std::string* error) {
    ReaderScript script;
    while (!text.empty()) {
        size_t comma = text.find(',');
        // An empty item, from a leading comma or ",,", fails in ParseEvent for lacking '@'.
        std::string_view item = text.substr(0, comma);
        ScriptEvent event;
        if (!ParseEvent(item, &event, error)) return std::nullopt;
        script.push_back(std::move(event));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        if (text.empty()) {
            *error = "the script ends with a comma";
            return std::nullopt;
        }
    }
    // stable_sort keeps events with equal times in the order written.
    std::stable_sort(script.begin(), script.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
    return script;
}

}  // namespace oxl::sim
