// Any text splits into one entry more than it has commas (none for an empty text), and no
// entry is longer than the text or holds a comma.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "cpl/detect/comma_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> entries = rdprobe::SplitCommaList(text);
    const std::size_t commas = static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
    if (entries.size() != (text.empty() ? 0 : commas + 1)) std::abort();
    for (const std::string& entry : entries) {
        if (entry.size() > text.size() || entry.find(',') != std::string::npos) std::abort();
    }
    return 0;
}
