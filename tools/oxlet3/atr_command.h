// `oxlet3 atr HEX`: an answer-to-reset parsed by the library's parser, without any hardware.
#pragma once

#include <string>

// Prints the parsed ATR (JSON with json); returns the exit code: 0 for a valid ATR, 1 for one
// the parser refuses (its reason on stderr), 2 when HEX is not hexadecimal.
int RunAtr(const std::string& hex, bool json);
