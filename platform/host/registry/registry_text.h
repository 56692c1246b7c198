// The registry tree as text: the state file the posix host keeps it in, and a REGEDIT4 export
// that people can read or import.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host/registry/registry_tree.h"

namespace platform::registry {

// Bytes as lower-case hexadecimal pairs, "-" for none; and back (either case), or nothing for
// text that is not such a form.
std::string HexBytes(std::string_view bytes);
std::optional<std::string> ParseHexBytes(std::string_view text);

// The state file: a first line "rdprobe-registry 1", then per key a line "K <path>" (the path
// below HKEY_LOCAL_MACHINE with the names as created, as hexadecimal bytes) followed by its
// values "V <type> <name> <data>" (name and data as hexadecimal bytes; "-" for empty). Keys
// come parents first. Everything round-trips exactly, including odd bytes in names and data.
std::string SerializeTree(const RegistryNode& root);

// Rebuilds `root`'s subkeys and values from a state file. False, leaving `root` unchanged, when
// the text is not one (wrong first line, a malformed line, a value before any key, a key whose
// parent was not listed before it).
bool ParseTree(std::string_view text, RegistryNode& root);

// The tree as a REGEDIT4 file (CRLF line ends): a header line for every key below
// HKEY_LOCAL_MACHINE, then its values: a NUL-ended printable REG_SZ as "text" (with \ and "
// escaped), a 4-byte REG_DWORD as dword:xxxxxxxx, a REG_BINARY as hex:, and every other value
// (a REG_SZ without its NUL or with other bytes included) as hex(type): so the bytes are exact.
std::string ExportRegedit4(const RegistryNode& root);

}  // namespace platform::registry
