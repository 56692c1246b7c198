#include "platform/host/posix/terminal_prompts.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace platform::posix {
namespace host = rdprobe::host;

namespace {

const char* IconLabel(host::Icon icon) {
    switch (icon) {
        case host::Icon::Information:
            return "[information] ";
        case host::Icon::Question:
            return "[question] ";
        case host::Icon::Warning:
            return "[warning] ";
        case host::Icon::Error:
            return "[error] ";
        case host::Icon::None:
            break;
    }
    return "";
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

host::Answer TerminalPrompts::MessageBox(host::Window, std::string_view text,
                                         std::string_view caption, host::Buttons buttons,
                                         host::Icon icon) {
    out_ << IconLabel(icon) << caption << ": " << text << "\n";
    if (buttons == host::Buttons::Ok) {
        out_.flush();
        return host::Answer::Ok;
    }
    const bool yesNo = buttons == host::Buttons::YesNo;
    while (true) {
        out_ << (yesNo ? "[y/n] " : "[ok/cancel] ");
        out_.flush();
        std::string line;
        if (!std::getline(in_, line)) return yesNo ? host::Answer::No : host::Answer::Cancel;
        line = Lower(line);
        if (yesNo && (line == "y" || line == "yes")) return host::Answer::Yes;
        if (yesNo && (line == "n" || line == "no")) return host::Answer::No;
        if (!yesNo && (line == "o" || line == "ok")) return host::Answer::Ok;
        if (!yesNo && (line == "c" || line == "cancel")) return host::Answer::Cancel;
    }
}

}  // namespace platform::posix
