/*
 * Builds one JSON object as text. Each Add overload turns its value into a rendered JSON fragment,
 * AddRaw appends the key and the fragment to fields_ in call order, and Render joins them. Calls
 * can be chained because every adder returns the object itself. String values are escaped when
 * they are added, but keys are escaped only at Render time.
 */
#include "tools/common/json_writer.h"

#include <cstdio>

std::string JsonObject::Quote(const std::string& text) {
    std::string quoted = "\"";
    // Iterates as unsigned char so that bytes of 0x80 and above are not negative; they fall
    // through and are copied unchanged, so UTF-8 passes through.
    for (unsigned char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    quoted += escape;
                } else {
                    quoted += static_cast<char>(c);
                }
        }
    }
    return quoted + "\"";
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& value) {
    return AddRaw(key, Quote(value));
}
JsonObject& JsonObject::Add(const std::string& key, const char* value) {
    return Add(key, std::string(value));
}
JsonObject& JsonObject::Add(const std::string& key, long long value) {
    return AddRaw(key, std::to_string(value));
}
JsonObject& JsonObject::Add(const std::string& key, bool value) {
    return AddRaw(key, value ? "true" : "false");
}
JsonObject& JsonObject::AddNull(const std::string& key) { return AddRaw(key, "null"); }

JsonObject& JsonObject::Add(const std::string& key, const std::vector<std::string>& values) {
    std::string list = "[";
    for (size_t i = 0; i < values.size(); ++i) list += (i ? ", " : "") + Quote(values[i]);
    return AddRaw(key, list + "]");
}

JsonObject& JsonObject::Add(const std::string& key, const std::vector<long long>& values) {
    std::string list = "[";
    for (size_t i = 0; i < values.size(); ++i) list += (i ? ", " : "") + std::to_string(values[i]);
    return AddRaw(key, list + "]");
}

JsonObject& JsonObject::AddRaw(const std::string& key, const std::string& json) {
    // Duplicate keys are not merged: adding "a" twice renders it twice, in the order added.
    fields_.emplace_back(key, json);
    return *this;
}

std::string JsonObject::Render() const {
    std::string out = "{";
    for (size_t i = 0; i < fields_.size(); ++i) {
        // The separator is left out before the first field, so an object with no fields renders as
        // {} and one with two as {"a": 1, "b": 2}.
        out += (i ? ", " : "") + Quote(fields_[i].first) + ": " + fields_[i].second;
    }
    return out + "}";
}
