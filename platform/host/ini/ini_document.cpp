/*
 * Parses INI text into sections of kept lines, looks entries up, edits them in place and writes
 * the lines back out. Parse always starts with a headerless section for the lines before the first
 * header. FindSection skips that section, so Get, Set and DeleteKey never reach those lines. Edits
 * touch only matching lines, and Serialize joins each section's header and lines with '\n'.
 */
#include "platform/host/ini/ini_document.h"

#include <algorithm>
#include <cctype>

namespace platform::ini {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view StripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        // Strips one pair only: "'a'" gives a, a value opening with one kind of quote and closing
        // with the other is kept as it is, and a lone quote stays.
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative
               // values, which it does not accept.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument document;
    document.sections_.push_back(Section{});
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // Without a final '\n', the last line takes the rest of the text; a text ending in '\n'
        // yields no extra empty line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        const std::string_view trimmed = Trim(raw);
        if (!trimmed.empty() && trimmed.front() == '[') {
            std::string_view name = trimmed.substr(1);
            // The name is what follows '[' up to the first ']' or the end of the line, trimmed, so
            // "[ Ports ] ; x" gives Ports. The header line is not kept as a Line, and Serialize
            // writes it back as "[Ports]".
            name = name.substr(0, name.find(']'));
            document.sections_.push_back(Section{std::string(Trim(name)), true, {}});
            continue;
        }
        Line line{std::string(raw), {}, false};
        const std::size_t equals = trimmed.find('=');
        // Lines starting with ';' never become entries, even with an '='. The key is the trimmed
        // text before the first '=', so "a = b = c" has key a.
        if (!trimmed.empty() && trimmed.front() != ';' && equals != std::string_view::npos) {
            line.key = std::string(Trim(trimmed.substr(0, equals)));
            line.isEntry = true;
        }
        document.sections_.back().lines.push_back(std::move(line));
    }
    return document;
}

IniDocument::Section* IniDocument::FindSection(std::string_view name) {
    for (Section& section : sections_) {
        if (section.hasHeader && NamesEqual(section.name, name)) return &section;
    }
    return nullptr;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
    for (const Section& section : sections_) {
        if (section.hasHeader && NamesEqual(section.name, name)) return &section;
    }
    return nullptr;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) return std::nullopt;
    for (const Line& line : found->lines) {
        if (!line.isEntry || !NamesEqual(line.key, key)) continue;
        const std::string_view text = line.text;
        // The value comes from the stored line after its first '=', so "a = b = c" gives "b = c"
        // and Port = "COM1" gives COM1.
        return std::string(StripQuotes(Trim(text.substr(text.find('=') + 1))));
    }
    return std::nullopt;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    Section* target = FindSection(section);
    if (target == nullptr) {
        // Puts the leading headerless section in place first when the document has none, as Parse
        // always makes one.
        if (sections_.empty()) sections_.push_back(Section{});
        sections_.push_back(Section{std::string(section), true, {}});
        // target is taken after the push_back, since the push may move the sections and any
        // earlier pointer into them.
        target = &sections_.back();
    }
    for (Line& line : target->lines) {
        if (line.isEntry && NamesEqual(line.key, key)) {
            // Rewrites the entry as key=value using the key as written in the file, so the line's
            // spacing and any text after the value are lost.
            line.text = line.key + "=" + std::string(value);
            return;
        }
    }
    // New entries go after the section's last non-blank line, ahead of the blank lines
    // that usually separate it from the next section.
    auto insertAt = target->lines.end();
    while (insertAt != target->lines.begin() && Trim((insertAt - 1)->text).empty()) --insertAt;
    // Example: for lines "a=1", "", "", the new "b=2" goes at index 1, ahead of both blank lines;
    // a section holding only blank lines gets it first.
    target->lines.insert(insertAt,
                         Line{std::string(key) + "=" + std::string(value), std::string(key), true});
}

void IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    Section* target = FindSection(section);
    if (target == nullptr) return;
    // Every matching entry in that section goes, unlike Set, which changes only the first.
    std::erase_if(target->lines,
                  [&](const Line& line) { return line.isEntry && NamesEqual(line.key, key); });
}

void IniDocument::DeleteSection(std::string_view section) {
    // Removes all matching headed sections, not only the first one FindSection would find; the
    // headerless section always stays.
    std::erase_if(sections_,
                  [&](const Section& s) { return s.hasHeader && NamesEqual(s.name, section); });
}

std::string IniDocument::Serialize() const {
    std::string text;
    for (const Section& section : sections_) {
        if (section.hasHeader) text += "[" + section.name + "]\n";
        // Every line gets '\n', so text lacking a final line end, or using "\r\n", comes back with
        // '\n' line ends only.
        for (const Line& line : section.lines) text += line.text + "\n";
    }
    return text;
}

}  // namespace platform::ini
