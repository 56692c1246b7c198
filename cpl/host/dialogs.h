// Modal dialogs as a view model: a template lists the controls (lists with entries and a
// selection, texts, buttons) with their visibility; the dialog's logic, a dialog procedure,
// changes the view when it opens and when the user acts on a control, and ends the dialog
// with an end code. Front ends (host adapters) render the view and turn what the user does
// into commands, so the logic runs and is tested without a screen.
//
// Everything runs on the applet's one thread; a view lives for one modal run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpl/host/prompts.h"

namespace rdprobe::host {

enum class ControlKind { Label, Text, Icon, Button, DefaultButton, DropDownList, ListBox };

// Where a control sits in its dialog, in dialog units (quarters of the font's average character
// width across, eighths of its height down). A drop-down list's height includes its open list.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Control ids the platform gives the OK and Cancel buttons; Escape sends the Cancel id.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
// Id of controls nothing refers to (labels, icons).
inline constexpr int kIdStatic = -1;

struct Control {
    int id = kIdStatic;
    ControlKind kind = ControlKind::Label;
    // Label, button caption ('&' marks the access key), shown text, or a list's own caption
    // where no label names it.
    std::string text;
    // The name a person or a script uses for the control in a text front end ("port").
    std::string name;
    bool visible = true;
    std::vector<std::string> entries;  // lists only
    int selection = -1;                // lists only; -1: none
    // Layout for front ends that draw the dialog as a window; text front ends ignore it.
    Placement placement;
    bool centred = false;  // texts and labels: the text is centred in its placement
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int width = 0;  // dialog units
    int height = 0;
    std::vector<Control> controls;  // in tab order, top to bottom
};

// One shown dialog. The list operations behave as the platform's drop-down lists: adding
// appends (unsorted), resetting empties and clears the selection, selecting by text picks
// the first entry that begins with the text without regard to ASCII case and leaves the
// selection as it was when none does. Operations on an id the template does not have do
// nothing and report failure.
class DialogView {
  public:
    explicit DialogView(DialogTemplate dialogTemplate);

    const DialogTemplate& Template() const { return template_; }
    const std::vector<Control>& Controls() const { return template_.controls; }
    const Control* Find(int id) const;

    void ResetContent(int id);
    // The new entry's index, or -1.
    int AddString(int id, std::string_view text);
    // The selected index, or -1 when no entry matches (the selection is then unchanged).
    // An empty text matches nothing.
    int SelectString(int id, std::string_view prefix);
    // Selects entry `index` (-1 clears); false for an index the list does not have.
    bool SetSelection(int id, int index);
    // The selected entry's text, or nothing when the list has no selection.
    std::optional<std::string> SelectedText(int id) const;

    void SetText(int id, std::string_view text);
    std::string Text(int id) const;
    void Show(int id, bool visible);
    bool Visible(int id) const;

    // Placement on the desktop in pixels, as the dialog chose it when it opened.
    void Place(int x, int y, bool topmost);
    int X() const { return x_; }
    int Y() const { return y_; }
    bool Topmost() const { return topmost_; }

    // Ends the dialog; the first call decides the code.
    void End(int code);
    bool Ended() const { return endCode_.has_value(); }
    // The code the dialog ended with; -1 while it runs.
    int EndCode() const { return endCode_.value_or(-1); }

  private:
    Control* FindMutable(int id);

    DialogTemplate template_;
    int x_ = 0;
    int y_ = 0;
    bool topmost_ = false;
    std::optional<int> endCode_;
};

// What a control tells its dialog.
enum class Notification { Clicked, SelectionChange, SetFocus, KillFocus };

enum class DialogMessageKind { InitDialog, Command };

struct DialogMessage {
    DialogMessageKind kind = DialogMessageKind::InitDialog;
    int control = 0;  // Command: the control's id
    Notification notification = Notification::Clicked;
    void* parameter = nullptr;  // InitDialog: the creation parameter
};

// A dialog's logic: true when it handled the message.
using DialogProcedure = std::function<bool(DialogView& dialog, const DialogMessage& message)>;

// The end code of a dialog that could not be shown (or that its front end had to abandon).
inline constexpr int kDialogFailed = -1;

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Shows `dialogTemplate` owned by `owner`, sends InitDialog with `parameter`, then sends
    // the user's actions as commands (Escape as a command of kIdCancel) until the procedure
    // ends the dialog; returns its end code, or kDialogFailed. The procedure may run another
    // modal dialog, owned by this one's view, from a command.
    virtual int RunModal(Window owner, const DialogTemplate& dialogTemplate,
                         const DialogProcedure& procedure, void* parameter) = 0;
};

// The entry of `list` a person means by `text`: the first that equals it, else the first that
// begins with it (ASCII case ignored in both); -1 when none does or the text is empty.
int ChooseEntry(const Control& list, std::string_view text);

// The platform's prefix rule: `text` begins with `prefix`, ASCII case ignored.
bool BeginsWithIgnoringCase(std::string_view text, std::string_view prefix);

}  // namespace rdprobe::host
