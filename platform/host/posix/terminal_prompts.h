// Message boxes on a terminal: the caption and text are written to `out`; a question is
// answered by a line from `in` ("y"/"yes" or "n"/"no"; "o"/"ok" or "c"/"cancel"). By mode
// (see terminal_dialogs.h):
//   Interactive  another line is asked for until one answers; end of input gives the answer
//                of a box that could not be shown (No or Cancel).
//   Script       the line is echoed; a line that does not answer the box, or the end of input,
//                gives that answer too and is remembered as the failure.
//   Hurried      nothing is read: OK to an OK/Cancel box, No to a Yes/No box.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "cpl/host/prompts.h"
#include "platform/host/posix/terminal_dialogs.h"

namespace platform::posix {

class TerminalPrompts : public rdprobe::host::Prompts {
  public:
    TerminalPrompts(std::istream& in, std::ostream& out, AnswerMode mode = AnswerMode::Interactive)
        : in_(in), out_(out), mode_(mode) {}

    rdprobe::host::Answer MessageBox(rdprobe::host::Window owner, std::string_view text,
                                     std::string_view caption, rdprobe::host::Buttons buttons,
                                     rdprobe::host::Icon icon) override;

    // Why a Script answer failed (empty: none did).
    const std::string& Failure() const { return failure_; }

  private:
    std::istream& in_;
    std::ostream& out_;
    AnswerMode mode_;
    std::string failure_;
};

}  // namespace platform::posix
