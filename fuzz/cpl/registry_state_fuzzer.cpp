// The posix host reads its registry state file back at every run: any bytes must parse or be
// refused without harm, and what parses must serialise to a text that parses to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/host/registry/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::registry::RegistryNode root;
    if (!platform::registry::ParseTree(text, root)) return 0;
    const std::string serialised = platform::registry::SerializeTree(root);
    platform::registry::RegistryNode again;
    if (!platform::registry::ParseTree(serialised, again) ||
        platform::registry::SerializeTree(again) != serialised) {
        std::abort();
    }
    platform::registry::ExportRegedit4(root);
    return 0;
}
