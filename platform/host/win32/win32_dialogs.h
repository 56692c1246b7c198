// Modal dialogs from the module's dialog resources, driven by the view model.
//
// RunModal finds the template's resource by its id in the module named at construction, in
// the English language (FindResourceExA, LoadResource), and runs it with
// DialogBoxIndirectParamA. The system's dialog manager draws and operates the real controls;
// this adapter keeps them and the view in step: before each command it reads every list's
// selection into the view, and after each call into the dialog's logic it carries what the
// logic changed (list entries and selections, texts, visibility, placement) to the controls,
// and ends the dialog once the view has an end code. Commands reach the logic as: a button's
// click, a list's selection change, and a control's focus change; Escape arrives as the
// command of the Cancel id. The dialog's class icon is the module's icon 1.
//
// The resources must describe the same templates as the views (same ids, same controls), as
// the module's generated resources do. Everything runs on the thread that calls RunModal.
#pragma once

#include <string>
#include <vector>

#include "cpl/host/dialogs.h"

namespace platform::win32 {

class Win32Dialogs : public rdprobe::host::Dialogs {
  public:
    explicit Win32Dialogs(std::string moduleName) : moduleName_(std::move(moduleName)) {}

    // kDialogFailed when the module is not loaded under its name, the template is not among
    // its resources, or the system cannot create the dialog.
    int RunModal(rdprobe::host::Window owner, const rdprobe::host::DialogTemplate& dialogTemplate,
                 const rdprobe::host::DialogProcedure& procedure, void* parameter) override;

    // The system window of `owner`: the window of a view shown by this adapter, or `owner`
    // itself, which is then a system window handle (or null).
    rdprobe::host::Window SystemWindow(rdprobe::host::Window owner) const;

    // Implementation detail shared with the dialog procedure: one shown dialog.
    struct Shown;

  private:
    std::string moduleName_;
    std::vector<Shown*> shown_;  // innermost last
};

}  // namespace platform::win32
