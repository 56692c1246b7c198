// The line settings the host has put on the slave end of a pseudo-terminal, read from the
// master end: on Linux a master's terminal settings are its slave's, so the server sees every
// speed the host sets without any help from it. Speeds are read as numbers (termios2), so the
// non-standard rates a card asks for are seen as they are.
//
// Linux keeps a pseudo-terminal at 8 data bits without parity whatever the host asks (its
// request succeeds and the parity and word length are dropped), so only the speed and the
// stop bits reach the server; the settings read always say 8 data bits and no parity.
#pragma once

#include "sim/detect/byte_stream_device.h"

namespace simserve {

// Fills `line` from the pair behind `master`; false when the settings cannot be read.
bool ReadHostLine(int master, sim::detect::LineParams& line);

}  // namespace simserve
