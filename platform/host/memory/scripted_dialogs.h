// Modal dialogs driven by a script of a person's actions (choose an entry of a list, press a
// button, press Escape, focus a control), with a look at the view between actions. Every run
// is recorded with its template, owner, final view and end code.
//
// Nested dialogs (a help page opened from a button) take their actions from the same script,
// in order. A dialog still open when the script runs out is abandoned: it ends with
// kDialogFailed and its run is marked so, which a test sees.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cpl/host/dialogs.h"

namespace platform::memory {

struct DialogAction {
    enum class Kind { Select, Press, Escape, Focus, Look };
    Kind kind = Kind::Escape;
    int control = 0;
    std::string text;
    std::function<void(const rdprobe::host::DialogView&)> look;

    // Chooses the entry of list `control` that a person means by `text` (ChooseEntry) and
    // tells the dialog the selection changed.
    static DialogAction Select(int control, std::string text);
    static DialogAction Press(int control);
    static DialogAction Escape();
    // Tells the dialog `control` got the focus (the selection stays).
    static DialogAction Focus(int control);
    // Calls `look` with the view as it is now; the dialog is not told.
    static DialogAction Look(std::function<void(const rdprobe::host::DialogView&)> look);
};

struct DialogRun {
    int templateId = 0;
    rdprobe::host::Window owner = nullptr;
    std::optional<rdprobe::host::DialogView> view;  // as the dialog ended
    int endCode = rdprobe::host::kDialogFailed;
    bool abandoned = false;
};

class ScriptedDialogs : public rdprobe::host::Dialogs {
  public:
    int RunModal(rdprobe::host::Window owner, const rdprobe::host::DialogTemplate& dialogTemplate,
                 const rdprobe::host::DialogProcedure& procedure, void* parameter) override;

    void Script(DialogAction action) { script_.push_back(std::move(action)); }
    // Dialogs cannot be shown: every run fails at once.
    bool failToShow = false;

    // In the order the dialogs opened.
    const std::vector<DialogRun>& Runs() const { return runs_; }
    // Actions that named a control the dialog does not show, or an entry its list lacks.
    const std::vector<std::string>& Errors() const { return errors_; }
    std::size_t ActionsLeft() const { return script_.size(); }

  private:
    void Apply(rdprobe::host::DialogView& view, const rdprobe::host::DialogProcedure& procedure,
               const DialogAction& action);

    std::deque<DialogAction> script_;
    std::vector<DialogRun> runs_;
    std::vector<std::string> errors_;
};

}  // namespace platform::memory
