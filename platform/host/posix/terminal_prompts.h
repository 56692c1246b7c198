// Message boxes on a terminal: the caption and text are written to `out`; a question is
// answered by a line from `in` ("y"/"yes" or "n"/"no"; "o"/"ok" or "c"/"cancel"). End of input
// gives the answer of a box that could not be shown (No or Cancel).
#pragma once

#include <istream>
#include <ostream>

#include "cpl/host/prompts.h"

namespace platform::posix {

class TerminalPrompts : public rdprobe::host::Prompts {
  public:
    TerminalPrompts(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

    rdprobe::host::Answer MessageBox(rdprobe::host::Window owner, std::string_view text,
                                     std::string_view caption, rdprobe::host::Buttons buttons,
                                     rdprobe::host::Icon icon) override;

  private:
    std::istream& in_;
    std::ostream& out_;
};

}  // namespace platform::posix
