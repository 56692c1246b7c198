// A small JSON writer for the tools' --json output: one object built field by field.
#pragma once

#include <string>
#include <vector>

class JsonObject {
public:
    JsonObject& Add(const std::string& key, const std::string& value);
    JsonObject& Add(const std::string& key, const char* value);
    JsonObject& Add(const std::string& key, long long value);
    JsonObject& Add(const std::string& key, bool value);
    JsonObject& AddNull(const std::string& key);
    JsonObject& Add(const std::string& key, const std::vector<std::string>& values);
    JsonObject& Add(const std::string& key, const std::vector<long long>& values);
    // Adds an already rendered JSON value (an object or a list of objects).
    JsonObject& AddRaw(const std::string& key, const std::string& json);
    std::string Render() const;

    static std::string Quote(const std::string& text);

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};
