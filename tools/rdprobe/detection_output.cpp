/*
 * Renders a DetectionResult either as JSON or as lines for people. Both renderers walk `count`
 * entries of the records array, produce nothing when the array is null, and follow each record's
 * items through their `next` links. Fixed-size character fields go through Text, so a field that
 * fills its array without a terminator is still read only up to its size. JSON pieces are rendered
 * by JsonObject, and arrays are joined by hand and inserted with AddRaw.
 */
#include "tools/rdprobe/detection_output.h"

#include <cstring>
#include <string_view>

#include "tools/common/json_writer.h"

namespace rdprobe_tool {
namespace {

// Fixed text fields are read no further than their size.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
    // strnlen stops at N, so a field without a terminating zero yields all N characters.
    return std::string(field, strnlen(field, N));
}

std::string ItemJson(const rdprobe::LogicalItem& item) {
    JsonObject object;
    object.Add("name", Text(item.name))
        .Add("kind", static_cast<long long>(item.kind))
        .Add("modeLetter", item.modeLetter == '\0' ? std::string() : std::string(1, item.modeLetter))
        .Add("libraryName", Text(item.libraryName))
        .Add("codeConfig", static_cast<long long>(item.codeConfig))
        .Add("address", Text(item.address))
        .Add("portText", Text(item.portText))
        .Add("ownerName", Text(item.ownerName))
        .Add("description", Text(item.description));
    return object.Render();
}

// KindWord is used only by the text output; the JSON keeps the kind as its number.
const char* KindWord(std::int32_t kind) {
    switch (kind) {
        case rdprobe::Card: return "card";
        case rdprobe::CardPresence: return "card presence";
        case rdprobe::Peripheral: return "peripheral";
        default: return "unknown";
    }
}

}  // namespace

std::string DetectionJson(const rdprobe::DetectionResult& result) {
    std::string records;
    // A null records pointer stops the loop before any access, whatever count says. A zero or
    // negative count also yields no records.
    for (std::int32_t i = 0; result.records != nullptr && i < result.count; ++i) {
        const rdprobe::PortRecord& record = result.records[i];
        JsonObject object;
        object.Add("port", static_cast<long long>(record.port))
            .Add("speed", static_cast<long long>(record.speed))
            .Add("readerKind", Text(record.readerKind))
            .Add("driverName", Text(record.driverName))
            .Add("terminalInfo", Text(record.terminalInfo));
        // A non-null items pointer means the list has at least one item, so "items" is either null
        // or a non-empty array.
        if (record.items == nullptr) {
            object.AddNull("items");
        } else {
            std::string items;
            for (const rdprobe::LogicalItem* item = record.items; item != nullptr;
                 item = item->next) {
                items += (items.empty() ? "" : ", ") + ItemJson(*item);
            }
            object.AddRaw("items", "[" + items + "]");
        }
        records += (records.empty() ? "" : ", ") + object.Render();
    }
    // With no records the output is a records key holding an empty array. A newline follows the
    // object.
    return JsonObject().AddRaw("records", "[" + records + "]").Render() + "\n";
}

std::string DetectionText(const rdprobe::DetectionResult& result) {
    std::string text;
    for (std::int32_t i = 0; result.records != nullptr && i < result.count; ++i) {
        const rdprobe::PortRecord& record = result.records[i];
        // Only the last record is labelled as the card terminal; the others take COM numbers from
        // their index. With five records, indexes 0 to 3 print as COM1 to COM4 and index 4 as the
        // card terminal. A single record is labelled the card terminal.
        const bool terminal = i == result.count - 1;
        const std::string where = terminal ? "card terminal" : "COM" + std::to_string(i + 1);
        if (record.items == nullptr) {
            text += where + ": nothing detected\n";
            continue;
        }
        text += where + ": " + Text(record.readerKind) + " at " + std::to_string(record.speed) +
                " baud, driver " + Text(record.driverName);
        if (!Text(record.terminalInfo).empty()) text += ", terminal " + Text(record.terminalInfo);
        text += "\n";
        for (const rdprobe::LogicalItem* item = record.items; item != nullptr; item = item->next) {
            // An item with an owner shows "of OWNER". Otherwise it shows its port text, followed
            // by the address only when that is non-empty.
            text += "  " + Text(item->name) + " (" + KindWord(item->kind) + ", " +
                    (item->ownerName[0] != '\0' ? "of " + Text(item->ownerName)
                                                : Text(item->portText) +
                                                      (item->address[0] != '\0'
                                                           ? " address " + Text(item->address)
                                                           : std::string())) +
                    ")\n";
        }
    }
    return text;
}

}  // namespace rdprobe_tool
