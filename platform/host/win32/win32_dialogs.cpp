/*
 * Runs modal dialogs from a module's dialog resources, with the behaviour kept in a
 * DialogProcedure that works on a DialogView model. RunModal builds a Shown that ties the view to
 * its window and keeps it on the shown_ stack while the dialog runs. The window procedure gets the
 * Shown pointer at WM_INITDIALOG and stores it in the window. On init and on each handled
 * WM_COMMAND it feeds the procedure a message, and a command first reads the list selections back
 * into the view. After that, Draw compares the view with the drawn snapshot and sends only the
 * differences to the real controls.
 */
#include "platform/host/win32/win32_dialogs.h"

#include <windows.h>

namespace platform::win32 {
namespace host = rdprobe::host;

struct Win32Dialogs::Shown {
    host::DialogView view;
    const host::DialogProcedure& procedure;
    void* parameter;
    HMODULE module;
    HWND window = nullptr;
    // The controls as last carried to the real ones; starts as the template that made them.
    std::vector<host::Control> drawn;
    // Set once the window has been positioned, so that Draw places it at most once.
    bool placed = false;
};

namespace {

using Shown = Win32Dialogs::Shown;

bool IsList(const host::Control& control) {
    return control.kind == host::ControlKind::DropDownList ||
           control.kind == host::ControlKind::ListBox;
}

struct ListMessages {
    UINT reset;
    UINT add;
    UINT setSelection;
    UINT getSelection;
};

ListMessages MessagesOf(const host::Control& control) {
    if (control.kind == host::ControlKind::ListBox) {
        return {LB_RESETCONTENT, LB_ADDSTRING, LB_SETCURSEL, LB_GETCURSEL};
    }
    return {CB_RESETCONTENT, CB_ADDSTRING, CB_SETCURSEL, CB_GETCURSEL};
}

// The user may have changed a list's selection; the view learns it before the logic runs.
void ReadSelections(Shown& shown) {
    for (std::size_t i = 0; i < shown.drawn.size(); ++i) {
        host::Control& drawn = shown.drawn[i];
        if (!IsList(drawn) || drawn.id == host::kIdStatic) continue;
        // A failed query (LB_ERR or CB_ERR, both -1) becomes -1.
        const LRESULT selection =
            SendDlgItemMessageA(shown.window, drawn.id, MessagesOf(drawn).getSelection, 0, 0);
        const int index = selection < 0 ? -1 : static_cast<int>(selection);
        shown.view.SetSelection(drawn.id, index);
        // The snapshot takes whatever selection the view kept, so the next Draw does not send it
        // back.
        drawn.selection = shown.view.Find(drawn.id)->selection;
    }
}

void DrawList(HWND window, const host::Control& wanted, host::Control& drawn) {
    const ListMessages messages = MessagesOf(wanted);
    // Different entries mean the list is emptied and refilled, which also clears its selection.
    // That is why drawn.selection is reset and the wanted selection is sent again even if
    // unchanged: after entries change with selection 2, the list is reset, filled, then set to 2.
    const bool refilled = wanted.entries != drawn.entries;
    if (refilled) {
        SendDlgItemMessageA(window, wanted.id, messages.reset, 0, 0);
        for (const std::string& entry : wanted.entries) {
            SendDlgItemMessageA(window, wanted.id, messages.add, 0,
                                reinterpret_cast<LPARAM>(entry.c_str()));
        }
        drawn.entries = wanted.entries;
        drawn.selection = -1;
    }
    if (refilled || wanted.selection != drawn.selection) {
        SendDlgItemMessageA(window, wanted.id, messages.setSelection,
                            static_cast<WPARAM>(wanted.selection), 0);
        drawn.selection = wanted.selection;
    }
}

// Carries what the logic changed in the view to the real controls and the window.
void Draw(Shown& shown) {
    const std::vector<host::Control>& wanted = shown.view.Controls();
    // Walks the two lists by index, so they are assumed to hold the same controls in the same
    // order, and only the shorter length is covered. Static controls are never updated.
    for (std::size_t i = 0; i < wanted.size() && i < shown.drawn.size(); ++i) {
        host::Control& drawn = shown.drawn[i];
        if (wanted[i].id == host::kIdStatic) continue;
        if (IsList(wanted[i])) {
            DrawList(shown.window, wanted[i], drawn);
        } else if (wanted[i].text != drawn.text) {
            SetDlgItemTextA(shown.window, wanted[i].id, wanted[i].text.c_str());
            drawn.text = wanted[i].text;
        }
        if (wanted[i].visible != drawn.visible) {
            ShowWindow(GetDlgItem(shown.window, wanted[i].id),
                       wanted[i].visible ? SW_SHOW : SW_HIDE);
            drawn.visible = wanted[i].visible;
        }
    }
    // The window is positioned only once some position or topmost is set, and only the first time,
    // so later changes to X, Y or Topmost are not applied.
    const bool placed = shown.view.X() != 0 || shown.view.Y() != 0 || shown.view.Topmost();
    if (placed && !shown.placed) {
        SetWindowPos(shown.window, shown.view.Topmost() ? HWND_TOPMOST : HWND_NOTOPMOST,
                     shown.view.X(), shown.view.Y(), 0, 0, SWP_NOSIZE);
        shown.placed = true;
    }
    // EndDialog only schedules the end. The window procedure then ignores further commands because
    // the view reports Ended.
    if (shown.view.Ended()) EndDialog(shown.window, shown.view.EndCode());
}

struct NotificationCode {
    host::ControlKind kind;
    WORD code;
    host::Notification notification;
};

constexpr NotificationCode kListNotifications[] = {
    {host::ControlKind::DropDownList, CBN_SELCHANGE, host::Notification::SelectionChange},
    {host::ControlKind::DropDownList, CBN_SETFOCUS, host::Notification::SetFocus},
    {host::ControlKind::DropDownList, CBN_KILLFOCUS, host::Notification::KillFocus},
    {host::ControlKind::ListBox, LBN_SELCHANGE, host::Notification::SelectionChange},
    {host::ControlKind::ListBox, LBN_SETFOCUS, host::Notification::SetFocus},
    {host::ControlKind::ListBox, LBN_KILLFOCUS, host::Notification::KillFocus},
};

// The notification a control's command carries, by the control's kind; nothing for the
// notifications the logic has no use for (a list opening or closing, for instance). A command
// of an id the view has no control for (Escape's Cancel on a page without a Cancel button) is
// a click.
bool NotificationOf(const host::Control* control, WORD code, host::Notification& notification) {
    // Non-list controls, and ids the view does not know, report Clicked but pass only for
    // BN_CLICKED.
    if (control == nullptr || !IsList(*control)) {
        notification = host::Notification::Clicked;
        return code == BN_CLICKED;
    }
    for (const NotificationCode& entry : kListNotifications) {
        if (entry.kind == control->kind && entry.code == code) {
            notification = entry.notification;
            return true;
        }
    }
    return false;
}

// Returning FALSE leaves the message to the default dialog handling.
INT_PTR CALLBACK DialogWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* shown = reinterpret_cast<Shown*>(lParam);
        // The Shown pointer is stored in the window's user slot so that later messages can find
        // it. Messages before WM_INITDIALOG read 0 there and are passed on.
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        shown->window = window;
        // The class icon is set from the module's icon resource 1 when one exists.
        if (HICON icon = LoadIconA(shown->module, MAKEINTRESOURCEA(1))) {
            SetClassLongPtrA(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
        }
        host::DialogMessage init;
        init.kind = host::DialogMessageKind::InitDialog;
        init.parameter = shown->parameter;
        const bool handled = shown->procedure(shown->view, init);
        Draw(*shown);
        return handled ? TRUE : FALSE;
    }
    auto* shown = reinterpret_cast<Shown*>(GetWindowLongPtrA(window, DWLP_USER));
    if (shown == nullptr || message != WM_COMMAND || shown->view.Ended()) return FALSE;
    const int id = LOWORD(wParam);
    host::DialogMessage command;
    command.kind = host::DialogMessageKind::Command;
    command.control = id;
    // Commands with notifications the logic ignores return before selections are read or the
    // procedure runs.
    if (!NotificationOf(shown->view.Find(id), HIWORD(wParam), command.notification)) return FALSE;
    ReadSelections(*shown);
    const bool handled = shown->procedure(shown->view, command);
    Draw(*shown);
    return handled ? TRUE : FALSE;
}

}  // namespace

// An owner that is the address of a shown dialog's view maps to that dialog's window. Any other
// owner is passed through as a window already.
host::Window Win32Dialogs::SystemWindow(host::Window owner) const {
    for (const Shown* shown : shown_) {
        if (owner == static_cast<const void*>(&shown->view)) return shown->window;
    }
    return owner;
}

int Win32Dialogs::RunModal(host::Window owner, const host::DialogTemplate& dialogTemplate,
                           const host::DialogProcedure& procedure, void* parameter) {
    // moduleName_ must name a module already loaded in the process; GetModuleHandleA does not load
    // one.
    HMODULE module = GetModuleHandleA(moduleName_.c_str());
    if (module == nullptr) return host::kDialogFailed;
    // The template is looked up in the English neutral language only; a missing one fails the
    // whole call.
    HRSRC resource = FindResourceExA(module, RT_DIALOG, MAKEINTRESOURCEA(dialogTemplate.id),
                                     MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL));
    if (resource == nullptr) return host::kDialogFailed;
    HGLOBAL loaded = LoadResource(module, resource);
    const void* resourceTemplate = loaded == nullptr ? nullptr : LockResource(loaded);
    if (resourceTemplate == nullptr) return host::kDialogFailed;

    // shown lives on this stack frame for the whole modal loop, because DialogBoxIndirectParamA
    // returns only after the dialog ends.
    Shown shown{host::DialogView(dialogTemplate), procedure, parameter, module, nullptr,
                dialogTemplate.controls,          false};
    HWND ownerWindow = static_cast<HWND>(SystemWindow(owner));
    // Pushed before the dialog runs, so a dialog opened from within this one can name this view as
    // its owner.
    shown_.push_back(&shown);
    const INT_PTR endCode =
        DialogBoxIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(resourceTemplate), ownerWindow,
                                DialogWindowProcedure, reinterpret_cast<LPARAM>(&shown));
    shown_.pop_back();
    FreeResource(loaded);
    // -1 is the API's failure value, but it is also a legitimate end code when the view ended
    // itself with -1.
    if (endCode == -1 && !shown.view.Ended()) return host::kDialogFailed;
    return static_cast<int>(endCode);
}

}  // namespace platform::win32
