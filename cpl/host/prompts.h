// Message boxes: a text, a caption, a set of buttons and an icon, answered by the user.
#pragma once

#include <string_view>

namespace rdprobe::host {

// Owner window of a message box or progress window; null for none. Opaque to the logic.
using Window = void*;

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Information, Question, Warning, Error };
enum class Answer { Ok, Cancel, Yes, No };

class Prompts {
  public:
    virtual ~Prompts() = default;

    // Shows the box and blocks until it is answered. A box that cannot be shown answers
    // Cancel (OkCancel), No (YesNo) or Ok.
    virtual Answer MessageBox(Window owner, std::string_view text, std::string_view caption,
                              Buttons buttons, Icon icon) = 0;
};

}  // namespace rdprobe::host
