// `rdprobe` without a command: the applet's run (StartApp of librdprobe.so) as opening the
// applet would start it, on the platform chosen, with a person answering on the terminal, a
// hurried person, or a scripted list of answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cpl/host/system_version.h"

namespace rdprobe_tool {

enum class AnswerSource { Terminal, Hurried, List };

struct AppletRunOptions {
    std::optional<std::string> windir;
    std::optional<std::string> sim;
    rdprobe::host::PlatformVersion platform{rdprobe::host::kPlatformWindowsNT, 5};
    AnswerSource answers = AnswerSource::Terminal;
    std::vector<std::string> answerList;  // AnswerSource::List
};

// The platform a --platform value names ("nt4", "nt5", "9x"), or nothing.
std::optional<rdprobe::host::PlatformVersion> ParsePlatform(const std::string& name);

// Splits an --answer list at its commas, each entry trimmed of blanks; empty entries are kept
// so that the list is answered exactly as written.
std::vector<std::string> SplitAnswerList(const std::string& list);

// Runs the applet; the conversation goes to standard output. Returns the exit status: 0 when
// the run reached its end, 1 with a one-line message on standard error when it stopped early,
// found no rdprobe.ini, or a scripted list did not fit the run (ran out, or had answers left
// over), 2 for a bad scenario.
int RunApplet(const AppletRunOptions& options);

}  // namespace rdprobe_tool
