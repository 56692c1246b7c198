/*
 * Runs a dialog template in the terminal. RunModal makes a DialogView, sends InitDialog with the
 * caller's parameter, then alternates printing RenderDialog's text and letting Act apply one
 * answer, until the procedure ends the view or an answer fails. RenderDialog shows the visible
 * controls, each label paired with the value control after it and all buttons on one line at the
 * end. Act turns each answer into the Command message a click or selection change would send; the
 * answer mode decides whether input is read, echoed, retried or fatal.
 */
#include "platform/host/posix/terminal_dialogs.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

namespace platform::posix {
namespace host = rdprobe::host;

namespace {

bool IsList(host::ControlKind kind) {
    return kind == host::ControlKind::DropDownList || kind == host::ControlKind::ListBox;
}
bool IsButton(host::ControlKind kind) {
    return kind == host::ControlKind::Button || kind == host::ControlKind::DefaultButton;
}
bool IsValue(host::ControlKind kind) {
    return kind == host::ControlKind::Text || IsList(kind);
}

// Drops every '&': "&Cancel" shows as "Cancel".
std::string Caption(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        if (c != '&') shown += c;
    }
    return shown;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text) {
    // A carriage return is trimmed too, so answers from CRLF files still match.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// ": value" after the control's caption; a list box's entries one per line below it.
void RenderValue(std::ostream& out, const host::Control& control) {
    if (control.kind == host::ControlKind::Text) {
        out << ": " << control.text << "\n";
        return;
    }
    if (control.kind == host::ControlKind::ListBox) {
        out << ":\n";
        for (const std::string& entry : control.entries) out << "    " << entry << "\n";
        return;
    }
    // Otherwise the selection and every entry are shown: selection 1 of {a, b} prints ": b  (a |
    // b)", a negative one "(none)".
    out << ": "
        << (control.selection >= 0 ? control.entries[static_cast<std::size_t>(control.selection)]
                                   : std::string("(none)"))
        << "  (";
    for (std::size_t i = 0; i < control.entries.size(); ++i) {
        out << (i == 0 ? "" : " | ") << control.entries[i];
    }
    out << ")\n";
}

// The caption a value control is shown with: a list's own, else the label before it.
void RenderCaption(std::ostream& out, std::string caption, const host::Control& control) {
    // The colon is dropped since RenderValue prints its own: "Port:" becomes "  Port".
    if (!caption.empty() && caption.back() == ':') caption.pop_back();
    out << "  " << caption;
    // A list's name is shown because that is what an answer must type.
    if (IsList(control.kind)) out << (caption.empty() ? "[" : " [") << control.name << "]";
}

const host::Control* FindNamed(const host::DialogView& view, const std::string& name) {
    for (const host::Control& control : view.Controls()) {
        // Hidden and static controls cannot be named; `name` arrives lower-cased, and a button
        // also matches its caption without '&'.
        if (!control.visible || control.id == host::kIdStatic) continue;
        if (Lower(control.name) == name ||
            (IsButton(control.kind) && Lower(Caption(control.text)) == name)) {
            return &control;
        }
    }
    return nullptr;
}

const host::Control* DefaultButton(const host::DialogView& view) {
    for (const host::Control& control : view.Controls()) {
        if (control.kind == host::ControlKind::DefaultButton && control.visible) return &control;
    }
    return nullptr;
}

}  // namespace

std::string RenderDialog(const host::DialogView& view) {
    std::ostringstream out;
    out << "== " << view.Template().caption << " ==\n";
    const auto& controls = view.Controls();
    std::string buttons;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const host::Control& control = controls[i];
        if (!control.visible || control.kind == host::ControlKind::Icon) continue;
        if (IsButton(control.kind)) {
            // Buttons are gathered for one line after the other controls.
            buttons +=
                (buttons.empty() ? "" : "  ") + ("[" + control.name + "] " + Caption(control.text));
            continue;
        }
        if (control.kind == host::ControlKind::Label) {
            // The label's partner is the next visible control; hidden ones between are skipped.
            std::size_t next = i + 1;
            while (next < controls.size() && !controls[next].visible) ++next;
            // A list with a caption of its own is not named by the label before it.
            if (next < controls.size() && IsValue(controls[next].kind) &&
                !(IsList(controls[next].kind) && !controls[next].text.empty())) {
                RenderCaption(out, control.text, controls[next]);
                RenderValue(out, controls[next]);
                // Skips the partner, already printed with the label.
                i = next;
            } else {
                // A label before a non-value control or a self-captioned list stands alone.
                out << "  " << control.text << "\n";
            }
            continue;
        }
        // A control without a label: a list keeps its own text as caption, a text control prints "
        // : text".
        RenderCaption(out, IsList(control.kind) ? control.text : std::string(), control);
        RenderValue(out, control);
    }
    if (!buttons.empty()) out << "  " << buttons << "\n";
    return out.str();
}

bool TerminalDialogs::Act(host::DialogView& view, const host::DialogProcedure& procedure) {
    auto command = [&](int control, host::Notification notification) {
        procedure(view, host::DialogMessage{host::DialogMessageKind::Command, control, notification,
                                            nullptr});
    };
    // Hurried mode reads nothing and clicks the first visible default button; without one the
    // dialog fails.
    if (mode_ == AnswerMode::Hurried) {
        const host::Control* button = DefaultButton(view);
        if (button == nullptr) return false;
        out_ << "> " << button->name << "\n";
        command(button->id, host::Notification::Clicked);
        return true;
    }
    while (true) {
        out_ << "> ";
        out_.flush();
        std::string line;
        if (!std::getline(in_, line)) {
            // Only the first failure is kept for the caller.
            if (mode_ == AnswerMode::Script && failure_.empty()) {
                failure_ = "the answers ran out in dialog " + view.Template().caption;
            }
            out_ << "\n";
            return false;
        }
        // Script input is echoed so the output reads like a transcript.
        if (mode_ == AnswerMode::Script) out_ << line << "\n";
        line = Trim(line);
        const std::string lower = Lower(line);
        std::optional<std::string> problem;
        // kIdCancel is sent whether or not the dialog has such a button.
        if (lower == "esc" || lower == "escape") {
            command(host::kIdCancel, host::Notification::Clicked);
            return true;
        }
        // "port=COM2" and "port COM2" both split into a name and an entry.
        const auto split = line.find_first_of("= ");
        const std::string name = Lower(Trim(line.substr(0, split)));
        const host::Control* control = FindNamed(view, name);
        // A button is pressed only by its bare name; "ok=1" is reported as no action.
        if (control != nullptr && IsButton(control->kind) && split == std::string::npos) {
            command(control->id, host::Notification::Clicked);
            return true;
        }
        // Only a drop-down list can be set; text and list-box controls end as no action.
        if (control != nullptr && control->kind == host::ControlKind::DropDownList &&
            split != std::string::npos) {
            const std::string wanted = Trim(line.substr(split + 1));
            const int index = host::ChooseEntry(*control, wanted);
            if (index >= 0) {
                // The selection changes before the notification, so the procedure sees the new
                // entry.
                view.SetSelection(control->id, index);
                command(control->id, host::Notification::SelectionChange);
                return true;
            }
            problem = "the list " + control->name + " has no entry " + wanted;
        } else {
            problem = "\"" + line + "\" is not an action in this dialog";
        }
        // A script stops at its first bad answer; interactively the hint is shown and the prompt
        // repeats.
        if (mode_ == AnswerMode::Script) {
            if (failure_.empty()) failure_ = *problem;
            return false;
        }
        out_ << *problem << " (a list: NAME=ENTRY; a button: its name; esc)\n";
    }
}

int TerminalDialogs::RunModal(host::Window, const host::DialogTemplate& dialogTemplate,
                              const host::DialogProcedure& procedure, void* parameter) {
    host::DialogView view(dialogTemplate);
    procedure(view, host::DialogMessage{host::DialogMessageKind::InitDialog, 0,
                                        host::Notification::Clicked, parameter});
    // Rendered again each round, since the procedure may change controls.
    while (!view.Ended()) {
        out_ << "\n" << RenderDialog(view);
        if (!Act(view, procedure)) {
            // Failed input ends the dialog with kDialogFailed as its code.
            view.End(host::kDialogFailed);
            break;
        }
    }
    out_.flush();
    return view.EndCode();
}

}  // namespace platform::posix
