#pragma once
// The card side of a vpcd connection that does nothing: the ATR request gets a fixed ATR,
// power and reset controls get no answer (as vicc gives none), and every command APDU gets
// 90 00 at once. A baseline for measuring what lies around a card (tools/stub_vicc, bench/vpcd).
#include <cstdint>
#include <string>
#include <vector>

#include "vpcd/frame_connection.h"

namespace oxl::sim::vpcd {

// The ATR the stub answers with: the one vicc's ISO 7816-4 card gives, T=1.
inline const std::vector<std::uint8_t> kStubAtr = {0x3B, 0x95, 0x13, 0x81, 0x01, 0x80,
                                                   0x73, 0xFF, 0x01, 0x00, 0x0B};

// Serves the connection until the other side closes it (true) or it fails (false with *error).
// Blocks the calling thread throughout.
bool ServeStubCard(FrameConnection& connection, std::string* error);

}  // namespace oxl::sim::vpcd
