/*
 * Splits a comma list by walking it one comma at a time, trimming each field's view before copying
 * it out as an entry.
 */
#include "cpl/detect/comma_list.h"

namespace rdprobe {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::vector<std::string> SplitCommaList(std::string_view text) {
    std::vector<std::string> entries;
    if (text.empty()) return entries;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        std::string_view field = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Only a field after a comma loses leading blanks, and only a field before one loses
        // trailing blanks, so " a , b " gives " a" and "b ".
        if (start != 0) {
            while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
        }
        if (comma == std::string_view::npos) {
            entries.emplace_back(field);
            break;
        }
        while (!field.empty() && IsBlank(field.back())) field.remove_suffix(1);
        entries.emplace_back(field);
        start = comma + 1;
    }
    return entries;
}

}  // namespace rdprobe
