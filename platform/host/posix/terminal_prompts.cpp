/*
 * Asks message-box questions on a terminal. Each box is written as one line with an icon tag.
 * Unless the box only has OK, an answer is then taken from the input according to the answer mode.
 * Interactive asks again after an unrecognised line, Script echoes each line and gives up at the
 * first bad one, and Hurried answers without reading. Only the first Script failure is kept in
 * failure_.
 */
#include "platform/host/posix/terminal_prompts.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace platform::posix {
namespace host = rdprobe::host;

namespace {

// None, and any value not listed in the switch, gives an empty prefix, so the line starts with the
// caption.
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
    // The answer for a box that got no usable reply: No for Yes/No, Cancel for OK/Cancel.
    const host::Answer notShown = yesNo ? host::Answer::No : host::Answer::Cancel;
    const char* choices = yesNo ? "[y/n] " : "[ok/cancel] ";
    if (mode_ == AnswerMode::Hurried) {
        const host::Answer answer = yesNo ? host::Answer::No : host::Answer::Ok;
        out_ << choices << (yesNo ? "n" : "ok") << "\n";
        out_.flush();
        return answer;
    }
    while (true) {
        out_ << choices;
        out_.flush();
        std::string line;
        // At end of input, a newline ends the prompt line, and the box counts as unanswered in
        // Interactive mode as well as in Script mode.
        if (!std::getline(in_, line)) {
            out_ << "\n";
            if (mode_ == AnswerMode::Script && failure_.empty()) {
                failure_ = "the answers ran out at a question";
            }
            return notShown;
        }
        if (mode_ == AnswerMode::Script) out_ << line << "\n";
        const std::string answer = Lower(line);
        if (yesNo && (answer == "y" || answer == "yes")) return host::Answer::Yes;
        if (yesNo && (answer == "n" || answer == "no")) return host::Answer::No;
        if (!yesNo && (answer == "o" || answer == "ok")) return host::Answer::Ok;
        if (!yesNo && (answer == "c" || answer == "cancel")) return host::Answer::Cancel;
        // Answers are matched whole and without regard to case, so "Y" counts but "yes " with a
        // trailing space does not. In Interactive mode the loop simply prompts again.
        if (mode_ == AnswerMode::Script) {
            if (failure_.empty())
                failure_ = "\"" + line + "\" does not answer a question " + choices;
            return notShown;
        }
    }
}

}  // namespace platform::posix
