#include "cpl/ui/dialog_templates.h"

#include <string>
#include <utility>

#include "cpl/ui/progress_window.h"

namespace rdprobe {
namespace {

using host::Control;
using host::ControlKind;
using host::DialogTemplate;

Control Label(std::string text) {
    return Control{host::kIdStatic, ControlKind::Label, std::move(text), {}, true, {}, -1};
}
Control Icon() {
    return Control{host::kIdStatic, ControlKind::Icon, "icon 1", {}, true, {}, -1};
}
Control Named(int id, ControlKind kind, std::string name, std::string text = {},
              bool visible = true) {
    return Control{id, kind, std::move(text), std::move(name), visible, {}, -1};
}

DialogTemplate ResultTemplate() {
    return {kResultTemplate,
            kAppletCaption,
            309,
            122,
            {Icon(), Label("Device detected:"), Named(kIdReaderName, ControlKind::Text, "reader"),
             Label("PC Port"), Named(kIdPortList, ControlKind::DropDownList, "port"),
             Label("Speed"), Named(kIdSpeedText, ControlKind::Text, "speed-text"),
             Named(kIdSpeedList, ControlKind::DropDownList, "speed", {}, false), Label("Bauds"),
             Label("Logic Items"), Named(kIdItemList, ControlKind::ListBox, "items"),
             Named(host::kIdOk, ControlKind::DefaultButton, "ok", "&OK"),
             Named(host::kIdCancel, ControlKind::Button, "cancel", "&Cancel"),
             Named(kIdHelp, ControlKind::Button, "help", "&Help")}};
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

DialogTemplate HelpTemplate(int id, std::string okText, std::string note) {
    return {id,
            kAppletCaption,
            330,
            141,
            {Icon(), Label(kHelpIntro), Label(kHelpPortList), Label(kHelpItemList),
             Label(std::move(okText)), Label("NOTE:"), Label(std::move(note)),
             Named(host::kIdOk, ControlKind::DefaultButton, "ok", "OK")}};
}

DialogTemplate ManualConfigTemplate() {
    DialogTemplate manual{kManualConfigTemplate, kAppletCaption, 309, 122, {}};
    manual.controls.push_back(Label("Orvi Reader"));
    manual.controls.push_back(Label("PC Port"));
    for (int row = 0; row < kManualRows; ++row) {
        const std::string number = std::to_string(row + 1);
        manual.controls.push_back(Named(ManualReaderList(row), ControlKind::DropDownList,
                                        "reader" + number, "Orvi Reader " + number));
        manual.controls.push_back(Named(ManualPortList(row), ControlKind::DropDownList,
                                        "port" + number, "PC Port " + number));
    }
    manual.controls.push_back(Named(host::kIdOk, ControlKind::DefaultButton, "ok", "&OK"));
    manual.controls.push_back(Named(host::kIdCancel, ControlKind::Button, "cancel", "&Cancel"));
    return manual;
}

}  // namespace

host::ScreenSize DialogPixelSize(const host::DialogTemplate& dialogTemplate) {
    return {dialogTemplate.width * kDialogBaseUnitX / 4,
            dialogTemplate.height * kDialogBaseUnitY / 8};
}

const host::DialogTemplate* FindDialogTemplate(int id) {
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
    for (const DialogTemplate* found : {&result, &help9x, &helpNt, &manual}) {
        if (found->id == id) return found;
    }
    return nullptr;
}

}  // namespace rdprobe
