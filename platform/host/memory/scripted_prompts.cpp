/*
 * Answers message boxes from a queue. Every box is recorded before it is answered, and the front
 * scripted answer is used while any remain; otherwise the answer depends on the buttons.
 */
#include "platform/host/memory/scripted_prompts.h"

namespace platform::memory {
namespace host = rdprobe::host;

host::Answer ScriptedPrompts::MessageBox(host::Window owner, std::string_view text,
                                         std::string_view caption, host::Buttons buttons,
                                         host::Icon icon) {
    asked_.push_back(AskedBox{owner, std::string(text), std::string(caption), buttons, icon});
    if (!script_.empty()) {
        const host::Answer answer = script_.front();
        script_.pop_front();
        return answer;
    }
    // Without a scripted answer, OkCancel gives Cancel, YesNo gives No, and Ok gives Ok.
    switch (buttons) {
        case host::Buttons::OkCancel:
            return host::Answer::Cancel;
        case host::Buttons::YesNo:
            return host::Answer::No;
        case host::Buttons::Ok:
            break;
    }
    return host::Answer::Ok;
}

}  // namespace platform::memory
