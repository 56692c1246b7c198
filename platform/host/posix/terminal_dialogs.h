// Modal dialogs on a terminal, line by line. The dialog is drawn as text after it opens and
// after every action: its caption, each visible control on a line (a label joined to the
// value control after it), lists as "Label [name]: selection  (entry | entry ...)", list
// boxes with one entry per line, and the buttons as "[ok] OK  [cancel] Cancel ...".
//
// A person then types one action per line:
//   NAME=ENTRY or NAME ENTRY   choose an entry of the list NAME (the entry equal to ENTRY,
//                              else the first beginning with it; case ignored)
//   ok, cancel, help ...       press the button of that name
//   esc                        the Escape key
// How lines are taken depends on the mode:
//   Interactive  a line that is not an action here is explained and asked again; end of input
//                abandons the dialog.
//   Script       each line is echoed after the prompt; a line that is not an action here, or
//                the end of input, abandons the dialog and is remembered as the failure.
//   Hurried      nothing is read: the default button is pressed, as someone in a hurry would.
// An abandoned dialog ends with kDialogFailed.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "cpl/host/dialogs.h"

namespace platform::posix {

enum class AnswerMode { Interactive, Script, Hurried };

class TerminalDialogs : public rdprobe::host::Dialogs {
  public:
    TerminalDialogs(std::istream& in, std::ostream& out, AnswerMode mode)
        : in_(in), out_(out), mode_(mode) {}

    int RunModal(rdprobe::host::Window owner, const rdprobe::host::DialogTemplate& dialogTemplate,
                 const rdprobe::host::DialogProcedure& procedure, void* parameter) override;

    // Why a Script run was abandoned (empty: it was not).
    const std::string& Failure() const { return failure_; }

  private:
    // Reads and applies one action; false when the dialog has to be abandoned.
    bool Act(rdprobe::host::DialogView& view, const rdprobe::host::DialogProcedure& procedure);

    std::istream& in_;
    std::ostream& out_;
    AnswerMode mode_;
    std::string failure_;
};

// The dialog as the terminal shows it.
std::string RenderDialog(const rdprobe::host::DialogView& view);

}  // namespace platform::posix
