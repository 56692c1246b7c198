// The test program's checks: each prints "PASS name" or "FAIL name: detail" on standard
// output as it is made, and Summary prints the closing "N passed, M failed" line. A run that
// never reaches its summary (killed, hung, crashed) has failed.
#pragma once

#include <string>

namespace applet_test {

// Records the check; returns `passed`.
bool Check(const std::string& name, bool passed, const std::string& detail = {});

// A line of information that is not a check (what the platform answered, for instance).
void Note(const std::string& text);

// Prints the closing line; the process's exit status: 0 when every check passed.
int Summary();

}  // namespace applet_test
