/*
 * Runs modal dialogs against a queue of scripted actions. Each run is recorded first. The
 * procedure then gets InitDialog with the caller's parameter, and actions are taken from the front
 * of the script one at a time until the dialog ends or the script is empty. Apply turns an action
 * into the command message a person's action would cause, or calls a look function. When a control
 * or list entry is not there, Apply records an error instead of sending anything.
 */
#include "platform/host/memory/scripted_dialogs.h"

#include <utility>

namespace platform::memory {
namespace host = rdprobe::host;

DialogAction DialogAction::Select(int control, std::string text) {
    return {Kind::Select, control, std::move(text), {}};
}
DialogAction DialogAction::Press(int control) {
    return {Kind::Press, control, {}, {}};
}
DialogAction DialogAction::Escape() {
    // Escape names the cancel id, and Apply sends its command even when the dialog shows no such
    // control.
    return {Kind::Escape, host::kIdCancel, {}, {}};
}
DialogAction DialogAction::Focus(int control) {
    return {Kind::Focus, control, {}, {}};
}
DialogAction DialogAction::Look(std::function<void(const host::DialogView&)> look) {
    return {Kind::Look, 0, {}, std::move(look)};
}

void ScriptedDialogs::Apply(host::DialogView& view, const host::DialogProcedure& procedure,
                            const DialogAction& action) {
    const host::Control* control = view.Find(action.control);
    auto command = [&](host::Notification notification) {
        procedure(view, host::DialogMessage{host::DialogMessageKind::Command, action.control,
                                            notification, nullptr});
    };
    switch (action.kind) {
        case DialogAction::Kind::Look:
            action.look(view);
            return;
        case DialogAction::Kind::Escape:
            command(host::Notification::Clicked);
            return;
        case DialogAction::Kind::Press:
        case DialogAction::Kind::Focus:
        case DialogAction::Kind::Select:
            break;
    }
    // Press, Focus and Select need a visible control. A missing or hidden one is logged, and the
    // action is used up without telling the dialog.
    if (control == nullptr || !control->visible) {
        errors_.push_back("dialog " + std::to_string(view.Template().id) + " shows no control " +
                          std::to_string(action.control));
        return;
    }
    if (action.kind == DialogAction::Kind::Select) {
        const int index = host::ChooseEntry(*control, action.text);
        if (index < 0) {
            errors_.push_back("list " + std::to_string(action.control) + " has no entry " +
                              action.text);
            return;
        }
        // The view's selection changes before SelectionChange is sent, so the procedure reads the
        // new entry when it handles the notification.
        view.SetSelection(action.control, index);
        command(host::Notification::SelectionChange);
        return;
    }
    command(action.kind == DialogAction::Kind::Focus ? host::Notification::SetFocus
                                                     : host::Notification::Clicked);
}

int ScriptedDialogs::RunModal(host::Window owner, const host::DialogTemplate& dialogTemplate,
                              const host::DialogProcedure& procedure, void* parameter) {
    // The run is kept by index because a nested RunModal called from the procedure appends its own
    // run and may move this vector's elements.
    const std::size_t index = runs_.size();
    runs_.push_back(DialogRun{dialogTemplate.id, owner, std::nullopt, host::kDialogFailed, false});
    // A run that cannot be shown is still recorded with no view, kDialogFailed and not abandoned,
    // and it takes nothing from the script.
    if (failToShow) return host::kDialogFailed;

    host::DialogView view(dialogTemplate);
    procedure(view, host::DialogMessage{host::DialogMessageKind::InitDialog, 0,
                                        host::Notification::Clicked, parameter});
    // Actions are popped one at a time, so a nested dialog opened by an action takes the following
    // actions before this loop continues.
    while (!view.Ended() && !script_.empty()) {
        const DialogAction action = std::move(script_.front());
        script_.pop_front();
        Apply(view, procedure, action);
    }
    if (!view.Ended()) {
        runs_[index].abandoned = true;
        view.End(host::kDialogFailed);
    }
    runs_[index].endCode = view.EndCode();
    runs_[index].view = std::move(view);
    return runs_[index].endCode;
}

}  // namespace platform::memory
