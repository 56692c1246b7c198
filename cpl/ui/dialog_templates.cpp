/*
 * Builds the applet's five dialog templates (result, two help variants, manual configuration and
 * progress) as control lists in dialog units, and hands them out by id. Small helpers make labels,
 * the icon, named controls and centred copies. FindDialogTemplate builds every template on its
 * first call into function-local statics that then live for the rest of the program.
 * DialogPixelSize converts a template's units to pixels with the dialog base units, and
 * DialogTemplateIds lists the ids that FindDialogTemplate serves.
 */
#include "cpl/ui/dialog_templates.h"

#include <string>
#include <utility>

#include "cpl/ui/progress_window.h"

namespace rdprobe {
namespace {

using host::Control;
using host::ControlKind;
using host::DialogTemplate;

using host::Placement;

// Every label shares kIdStatic, so labels cannot be told apart by id; each is visible and not
// centred.
Control Label(std::string text, Placement placement) {
    return Control{
        host::kIdStatic, ControlKind::Label, std::move(text), {}, true, {}, -1, placement, false};
}
// Fixed at 7,7 and 20 by 20 units; the result and help templates start their text at x 35, to its
// right.
Control Icon() {
    return Control{
        host::kIdStatic, ControlKind::Icon, "icon 1", {}, true, {}, -1, {7, 7, 20, 20}, false};
}
// Gives a control its own id and a name; text defaults to empty and the control is shown unless
// `visible` is false.
Control Named(int id, ControlKind kind, std::string name, Placement placement,
              std::string text = {}, bool visible = true) {
    return Control{id, kind, std::move(text), std::move(name), visible, {}, -1, placement, false};
}
// Takes the control by value and returns a centred copy.
Control Centred(Control control) {
    control.centred = true;
    return control;
}

// Buttons stand in a column at the right edge of the 309-unit dialogs.
constexpr int kButtonColumn = 252;
// A button at column 252 that is 50 wide ends at 302, inside the 309-unit width.
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

// The speed text and the speed drop-down occupy the same spot at x 172, 45 units wide; the
// drop-down starts hidden. The three buttons are stacked 20 units apart at y 60, 80 and 100.
DialogTemplate ResultTemplate() {
    return {kResultTemplate,
            kAppletCaption,
            309,
            122,
            {Icon(), Label("Device detected:", {35, 10, 60, 8}),
             Named(kIdReaderName, ControlKind::Text, "reader", {97, 10, 205, 8}),
             Label("PC Port", {35, 31, 32, 8}),
             Named(kIdPortList, ControlKind::DropDownList, "port", {70, 29, 60, 60}),
             Label("Speed", {145, 31, 25, 8}),
             Centred(Named(kIdSpeedText, ControlKind::Text, "speed-text", {172, 31, 45, 8})),
             Named(kIdSpeedList, ControlKind::DropDownList, "speed", {172, 29, 45, 60}, {}, false),
             Label("Bauds", {221, 31, 25, 8}), Label("Logic Items", {35, 50, 60, 8}),
             Named(kIdItemList, ControlKind::ListBox, "items", {35, 60, 205, 55}),
             Named(host::kIdOk, ControlKind::DefaultButton, "ok",
                   {kButtonColumn, 60, kButtonWidth, kButtonHeight}, "&OK"),
             Named(host::kIdCancel, ControlKind::Button, "cancel",
                   {kButtonColumn, 80, kButtonWidth, kButtonHeight}, "&Cancel"),
             Named(kIdHelp, ControlKind::Button, "help",
                   {kButtonColumn, 100, kButtonWidth, kButtonHeight}, "&Help")}};
}

constexpr const char* kHelpIntro =
    "This utility program detects automatically smart card readers connected to PC by COM "
    "ports and modifies registry entries.";
constexpr const char* kHelpPortList =
    "Different COM ports with smart card readers can be selected with the PC Port list. "
    "Informations about the reader is then displayed (device type, communication speed and "
    "item list).";
constexpr const char* kHelpItemList =
    "The central list displays the list of the items with their name.";

// Both help dialogs share the intro, port and item texts; only the OK paragraph and the note
// differ. Their single OK button sits at x 140 of the 330-unit width.
DialogTemplate HelpTemplate(int id, std::string okText, std::string note) {
    return {id,
            kAppletCaption,
            330,
            141,
            {Icon(), Label(kHelpIntro, {35, 7, 288, 16}), Label(kHelpPortList, {35, 27, 288, 24}),
             Label(kHelpItemList, {35, 55, 288, 8}), Label(std::move(okText), {35, 67, 288, 24}),
             Label("NOTE:", {35, 95, 24, 8}), Label(std::move(note), {62, 95, 261, 24}),
             Named(host::kIdOk, ControlKind::DefaultButton, "ok",
                   {140, 122, kButtonWidth, kButtonHeight}, "OK")}};
}

// Holds kManualRows pairs of a reader list and a port list, each list with its own id taken from
// ManualReaderList or ManualPortList for its row.
DialogTemplate ManualConfigTemplate() {
    DialogTemplate manual{kManualConfigTemplate, kAppletCaption, 309, 122, {}};
    manual.controls.push_back(Label("Orvi Reader", {30, 12, 100, 8}));
    manual.controls.push_back(Label("PC Port", {150, 12, 60, 8}));
    for (int row = 0; row < kManualRows; ++row) {
        // Names and texts are numbered from 1, so row 0 is named reader1 and port1.
        const std::string number = std::to_string(row + 1);
        // Rows are 20 units apart starting at y 24: row 0 at 24, row 2 at 64.
        const int y = 24 + 20 * row;
        manual.controls.push_back(Named(ManualReaderList(row), ControlKind::DropDownList,
                                        "reader" + number, {30, y, 100, 60},
                                        "Orvi Reader " + number));
        manual.controls.push_back(Named(ManualPortList(row), ControlKind::DropDownList,
                                        "port" + number, {150, y, 60, 80}, "PC Port " + number));
    }
    manual.controls.push_back(Named(host::kIdOk, ControlKind::DefaultButton, "ok",
                                    {kButtonColumn, 24, kButtonWidth, kButtonHeight}, "&OK"));
    manual.controls.push_back(Named(host::kIdCancel, ControlKind::Button, "cancel",
                                    {kButtonColumn, 44, kButtonWidth, kButtonHeight}, "&Cancel"));
    return manual;
}

// Modeless: its text is replaced when it is created.
DialogTemplate ProgressTemplate() {
    return {kProgressTemplate,
            kAppletCaption,
            125,
            41,
            {Centred(Named(kIdProgressText, ControlKind::Text, "progress", {5, 16, 115, 8}))}};
}

}  // namespace

// Horizontal dialog units are quarters of the X base unit and vertical ones eighths of the Y base
// unit, with integer division. With base units of 8 and 16, for example, the 309 by 122 result
// dialog becomes 618 by 244 pixels.
host::ScreenSize DialogPixelSize(const host::DialogTemplate& dialogTemplate) {
    return {dialogTemplate.width * kDialogBaseUnitX / 4,
            dialogTemplate.height * kDialogBaseUnitY / 8};
}

const host::DialogTemplate* FindDialogTemplate(int id) {
    // Each static is built once, on the first call, so the returned pointers stay valid for the
    // rest of the program.
    static const DialogTemplate result = ResultTemplate();
    static const DialogTemplate help9x = HelpTemplate(
        kHelp9xTemplate,
        "Cancel does not affect registry. OK with immediate effect modifies registry entries and "
        "asks to reboot the computer. After the startup, the driver will access smart card "
        "readers detected.",
        "May be, a first reboot has been asked you to cancel the last detected configuration. "
        "Now, if you click OK, a last reboot will be asked you to update the new detected "
        "configuration.");
    static const DialogTemplate helpNt = HelpTemplate(
        kHelpNtTemplate,
        "Cancel does not affect registry. OK with immediate effect modifies registry entries and "
        "starts the smartcard reader driver.",
        "If the Ressource Manager wasn't running before the smartcard reader detection, it "
        "won't be started by Rdprobe. But if it was running, after being stopped by Rdprobe, "
        "it will be started again after the driver start.");
    static const DialogTemplate manual = ManualConfigTemplate();
    static const DialogTemplate progress = ProgressTemplate();
    // A linear search in this order; an id that matches none gives null.
    for (const DialogTemplate* found : {&result, &help9x, &helpNt, &manual, &progress}) {
        if (found->id == id) return found;
    }
    return nullptr;
}

std::span<const int> DialogTemplateIds() {
    // Lists the same five ids that FindDialogTemplate searches, though in a different order.
    static constexpr int kIds[] = {kResultTemplate, kHelp9xTemplate, kProgressTemplate,
                                   kHelpNtTemplate, kManualConfigTemplate};
    return kIds;
}

}  // namespace rdprobe
