// A profile (INI) file held as text lines, read and changed with the platform's rules:
// - "[name]" starts a section; "key=value" is an entry; other lines (comments starting with
//   ';', blank lines, anything else) are kept as they are and never match a key;
// - section and key names match without regard to case, the first match wins;
// - values are read trimmed of surrounding blanks and of one pair of matching enclosing
//   quotes (double or single);
// - changes keep every line they do not touch, so the file's other content survives.
// Any text parses; nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ini {

class IniDocument {
  public:
    static IniDocument Parse(std::string_view text);

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;

    // Replaces the value of the first matching key, or appends the entry to the section,
    // creating the section at the end of the file when it is missing.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every entry of `key` from the first matching section.
    void DeleteKey(std::string_view section, std::string_view key);
    // Removes every section of that name with all its lines.
    void DeleteSection(std::string_view section);

    // The text, one line per line with "\n" line ends.
    std::string Serialize() const;

  private:
    struct Line {
        std::string text;  // the line as written, without its line end
        std::string key;   // trimmed key of an entry; empty for other lines
        bool isEntry = false;
    };
    struct Section {
        std::string name;
        bool hasHeader = false;  // false only for the lines before the first header
        std::vector<Line> lines;
    };

    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;

    std::vector<Section> sections_;
};

// True when both names are equal without regard to (ASCII) case.
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace platform::ini
