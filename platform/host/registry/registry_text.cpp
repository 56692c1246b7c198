/*
 * Converts the in-memory registry tree to and from text. SerializeTree and ParseTree use a
 * line-based state file in which every key path, value name and value data is written as
 * hexadecimal bytes, so spaces, newlines and any byte survive. ExportRegedit4 writes the same keys
 * in the REGEDIT4 format. Both writers go through Walk, which visits the keys below the root depth
 * first, in the maps' folded-name order, so the output for a given tree is stable. The root's own
 * values are not written by either.
 */
#include "platform/host/registry/registry_text.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "cpl/host/registry.h"

namespace platform::registry {
namespace {

constexpr std::string_view kStateHeader = "rdprobe-registry 1";

// Returns -1 for anything that is not a hex digit, which ParseHexBytes treats as malformed text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view AsText(const std::vector<std::uint8_t>& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Walks every key below `root`, parents first, with its path of names as created.
void Walk(const RegistryNode& node, const std::string& path,
          const std::function<void(const RegistryNode&, const std::string&)>& visit) {
    // Each child is visited before its own subtree, which gives the parents-first order ParseTree
    // needs to find a key's parent. The path joins names as created, e.g. Software\Foo, not the
    // folded map keys.
    for (const auto& [folded, child] : node.subkeys) {
        const std::string childPath = path.empty() ? child->name : path + "\\" + child->name;
        visit(*child, childPath);
        Walk(*child, childPath, visit);
    }
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        // Splits at each single space. Two spaces in a row therefore give an empty field and
        // change the count, which ParseTree rejects; a trailing space adds no field.
        const std::size_t end = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

bool IsPrintableString(const std::vector<std::uint8_t>& data) {
    // A string must end in exactly one NUL, and no earlier byte may be a control character or
    // 0x7F. Bytes from 0x80 up pass, while an inner NUL fails.
    if (data.empty() || data.back() != 0) return false;
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] < 0x20 || data[i] == 0x7F) return false;
    }
    return true;
}

std::string QuotedName(std::string_view name) {
    // An empty name is REGEDIT's default value, written as @.
    if (name.empty()) return "@";
    std::string text = "\"";
    for (char c : name) {
        if (c == '\\' || c == '"') text += '\\';
        text += c;
    }
    return text + "\"";
}

std::string HexList(const std::vector<std::uint8_t>& data) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The four bytes hold a comma, two digits and the terminating NUL; e.g. {0x01, 0xAB}
        // becomes "01,ab".
        std::snprintf(byte, sizeof byte, "%s%02x", i == 0 ? "" : ",", data[i]);
        text += byte;
    }
    return text;
}

std::string RegeditValue(const RegistryValue& value) {
    if (value.type == rdprobe::host::kRegSz && IsPrintableString(value.data)) {
        const std::string_view text = AsText(value.data);
        return QuotedName(text.substr(0, text.size() - 1));
    }
    if (value.type == rdprobe::host::kRegDword && value.data.size() == 4) {
        char text[24];
        // The bytes are little-endian: 78 56 34 12 gives dword:12345678. The top byte is widened
        // to uint32 first, so shifting it by 24 cannot overflow int.
        const std::uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                     (static_cast<std::uint32_t>(value.data[3]) << 24);
        std::snprintf(text, sizeof text, "dword:%08x", number);
        return text;
    }
    if (value.type == rdprobe::host::kRegBinary) return "hex:" + HexList(value.data);
    char prefix[24];
    // Other types keep their number in hex, e.g. type 7 becomes hex(7):, so importing the file
    // restores the exact bytes.
    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    return prefix + HexList(value.data);
}

}  // namespace

std::string HexBytes(std::string_view bytes) {
    // Empty input becomes "-" so that no field of a state line is ever empty, since an empty field
    // would throw off Fields' count. For example, "Ab" becomes "4162".
    if (bytes.empty()) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 0x0F];
    }
    return text;
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
    // Needs whole pairs and accepts either case: "0aFF" gives bytes 0x0a and 0xff, while "abc" or
    // an empty text fails.
    if (text == "-") return std::string();
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::string SerializeTree(const RegistryNode& root) {
    std::string text = std::string(kStateHeader) + "\n";
    Walk(root, "", [&](const RegistryNode& node, const std::string& path) {
        text += "K " + HexBytes(path) + "\n";
        for (const auto& [folded, value] : node.values) {
            text += "V " + std::to_string(value.type) + " " + HexBytes(value.name) + " " +
                    HexBytes(AsText(value.data)) + "\n";
        }
    });
    return text;
}

bool ParseTree(std::string_view text, RegistryNode& root) {
    // Builds into a separate node and moves the result into root only at the end, so any failed
    // line leaves root as it was. Only root's name is copied over.
    RegistryNode parsed;
    parsed.name = root.name;
    RegistryNode* current = nullptr;
    std::istringstream lines{std::string(text)};
    std::string line;
    if (!std::getline(lines, line) || line != kStateHeader) return false;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.size() == 2 && fields[0] == "K") {
            const std::optional<std::string> path = ParseHexBytes(fields[1]);
            if (!path) return false;
            const std::vector<std::string> names = SplitKeyPath(*path);
            // A path made only of separators, such as "\\", names no key and fails.
            if (names.empty()) return false;
            RegistryNode* node = &parsed;
            // Every parent must already exist from an earlier K line. A repeated K line finds its
            // slot filled and just makes that key current again.
            for (std::size_t i = 0; i + 1 < names.size(); ++i) {
                const auto child = node->subkeys.find(FoldName(names[i]));
                if (child == node->subkeys.end()) return false;
                node = child->second.get();
            }
            auto& slot = node->subkeys[FoldName(names.back())];
            if (slot == nullptr) {
                slot = std::make_shared<RegistryNode>();
                slot->name = names.back();
            }
            current = slot.get();
        } else if (fields.size() == 4 && fields[0] == "V" && current != nullptr) {
            std::uint32_t type = 0;
            const std::string typeText(fields[1]);
            // At most nine digits keeps the number below 1,000,000,000, which fits both uint32 and
            // stoul, so stoul cannot throw here.
            if (typeText.empty() || typeText.size() > 9 ||
                typeText.find_first_not_of("0123456789") != std::string::npos) {
                return false;
            }
            type = static_cast<std::uint32_t>(std::stoul(typeText));
            const std::optional<std::string> name = ParseHexBytes(fields[2]);
            const std::optional<std::string> data = ParseHexBytes(fields[3]);
            if (!name || !data) return false;
            // A repeated value name, matched by its folded form, replaces the earlier value.
            current->values[FoldName(*name)] =
                RegistryValue{*name, type, std::vector<std::uint8_t>(data->begin(), data->end())};
        } else {
            return false;
        }
    }
    // Root's values always end up empty, since current only ever points at a key below root.
    root.subkeys = std::move(parsed.subkeys);
    root.values = std::move(parsed.values);
    return true;
}

std::string ExportRegedit4(const RegistryNode& root) {
    std::string text = "REGEDIT4\r\n";
    Walk(root, "", [&](const RegistryNode& node, const std::string& path) {
        // Each key gets a blank line and then its full path under HKEY_LOCAL_MACHINE, with names
        // in the case they were created with.
        text += "\r\n[HKEY_LOCAL_MACHINE\\" + path + "]\r\n";
        for (const auto& [folded, value] : node.values) {
            text += QuotedName(value.name) + "=" + RegeditValue(value) + "\r\n";
        }
    });
    return text;
}

}  // namespace platform::registry
