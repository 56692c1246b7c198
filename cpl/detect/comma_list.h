// The comma lists of the input file ("9600, 19200", "0,1,W").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rdprobe {

// Splits `text` at its commas. An empty text gives no entries; otherwise there is one entry
// more than there are commas. Blanks (space, tab, line feed, vertical tab, form feed, carriage
// return) next to a comma are dropped; the first entry keeps its leading blanks and the last
// its trailing ones. An empty field gives an empty entry.
std::vector<std::string> SplitCommaList(std::string_view text);

}  // namespace rdprobe
