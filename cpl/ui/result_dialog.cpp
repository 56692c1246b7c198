/*
 * Drives the detection result dialog. InitResultDialog centres it, stores the creation parameter
 * in shownResult and lists the port of each record that has items. PortChosen and SpeedChosen read
 * the list selection into comboText; PortChosen then switches selectedRecord, and SpeedChosen
 * writes the speed into the selected record. ShowPortRecord fills the speed, name and item
 * controls from rdprobe.ini and the record. RunResultDialog clears shownResult when the modal run
 * returns.
 */
#include "cpl/ui/result_dialog.h"

#include <cstring>
#include <string_view>

#include "cpl/detect/comma_list.h"
#include "cpl/detect/rdprobe_ini.h"
#include "cpl/host/profile_access.h"
#include "cpl/ui/applet_state.h"
#include "cpl/ui/dialog_templates.h"
#include "cpl/ui/progress_window.h"

namespace rdprobe {

DetectionResult* shownResult = nullptr;
int selectedRecord = -1;
std::string comboText;

namespace {

constexpr std::size_t kSpeedValueBuffer = 299;  // up to 298 characters
constexpr std::size_t kNameBuffer = 300;        // the shown name: up to 299 characters
constexpr std::size_t kTerminalInfoShown = 100;
// Port entries are matched on their first characters only ("com255" fits).
constexpr std::size_t kPortCompareLength = 7;

template <std::size_t N>
std::string_view Field(const char (&field)[N], std::size_t limit = N) {
    // Bounded by the first zero or by `limit`, whichever comes first, so an array filled to its
    // end without a zero still stays inside it. For example, "COM1" in a char[8] gives a view of
    // length 4.
    return std::string_view(field, strnlen(field, limit < N ? limit : N));
}

void ReadSelection(const host::DialogView& dialog, int list) {
    const std::optional<std::string> text = dialog.SelectedText(list);
    // With no selection, comboText becomes empty.
    comboText = text ? text->substr(0, kComboTextLength) : std::string();
}

// Guards every indexing of records: true only for an index below count in a non-null records
// array.
bool RecordShown(int index) {
    return shownResult != nullptr && index >= 0 && index < shownResult->count &&
           shownResult->records != nullptr;
}

void InitResultDialog(host::Host& host, host::DialogView& dialog, void* parameter) {
    const host::ProgressWindowSpec place =
        CentreOnDesktop(host.progressWindows.DesktopSize(), DialogPixelSize(dialog.Template()));
    dialog.Place(place.x, place.y, true);
    selectedRecord = -1;
    shownResult = static_cast<DetectionResult*>(parameter);
    if (shownResult == nullptr || shownResult->records == nullptr) return;
    for (int i = 0; i < shownResult->count; ++i) {
        const PortRecord& record = shownResult->records[i];
        if (record.items == nullptr) continue;
        dialog.AddString(kIdPortList, Field(record.items->portText));
        // selectedRecord becomes the first record with items. Records without items are not
        // listed, so list position 0 is that record.
        if (selectedRecord == -1) selectedRecord = i;
    }
    dialog.SetSelection(kIdPortList, 0);
    // A result without any reader shows an empty dialog rather than a record that is not there.
    if (RecordShown(selectedRecord)) {
        ShowPortRecord(host, dialog, shownResult->records[selectedRecord]);
    }
}

void PortChosen(host::Host& host, host::DialogView& dialog) {
    ReadSelection(dialog, kIdPortList);
    if (shownResult == nullptr || shownResult->records == nullptr) return;
    for (int i = 0; i < shownResult->count; ++i) {
        const PortRecord& record = shownResult->records[i];
        if (record.items == nullptr) continue;
        // Only the first seven characters are compared. When several records match, the last one
        // wins; with no match, selectedRecord keeps its earlier value.
        if (std::strncmp(record.items->portText, comboText.c_str(), kPortCompareLength) == 0) {
            selectedRecord = i;
        }
    }
    if (RecordShown(selectedRecord)) {
        ShowPortRecord(host, dialog, shownResult->records[selectedRecord]);
    }
}

// Runs for every notification from the speed list, not only for selection changes. The entry text
// is converted with host::DecimalValue and stored in the selected record's speed.
void SpeedChosen(host::DialogView& dialog) {
    if (!dialog.SelectedText(kIdSpeedList)) return;
    ReadSelection(dialog, kIdSpeedList);
    if (!RecordShown(selectedRecord)) return;
    shownResult->records[selectedRecord].speed =
        static_cast<std::uint32_t>(host::DecimalValue(comboText));
}

}  // namespace

// Reads the platform flags that StartApp sets from the platform id.
int ResultOkCode() {
    if (isWindows9x == 1) return kResultOkWindows9x;
    if (isWindowsNT == 1) return kResultOkWindowsNT;
    return kResultCancel;
}

// The record's readerKind names the rdprobe.ini section that both the Speed and Name lookups read.
void ShowPortRecord(host::Host& host, host::DialogView& dialog, PortRecord record) {
    dialog.SetText(kIdSpeedText, "");
    const std::string ini = RdprobeIniPath(host.windowsDirectory);
    const std::string section(Field(record.readerKind));
    const std::string speeds =
        host::ReadProfileString(host.profiles, ini, section, "Speed", "", kSpeedValueBuffer);
    const bool listShown = dialog.Visible(kIdSpeedList);
    // The list is refilled only when it goes from hidden to shown, and it is hidden only when
    // shown with no speeds. A list already shown that still has speeds keeps its entries and
    // selection.
    if (!listShown && !speeds.empty()) {
        dialog.Show(kIdSpeedList, true);
        dialog.Show(kIdSpeedText, false);
        dialog.ResetContent(kIdSpeedList);
        for (const std::string& entry : SplitCommaList(speeds)) {
            dialog.AddString(kIdSpeedList, entry);
        }
        dialog.SelectString(kIdSpeedList, std::to_string(record.speed));
    } else if (listShown && speeds.empty()) {
        dialog.Show(kIdSpeedList, false);
        dialog.Show(kIdSpeedText, true);
    }
    // The plain text always gets the record's speed, even while the list hides it.
    dialog.SetText(kIdSpeedText, std::to_string(record.speed));

    std::string name =
        host::ReadProfileString(host.profiles, ini, section, "Name", section, kNameBuffer);
    name += Field(record.terminalInfo, kTerminalInfoShown);
    // For example, a 250-character name plus 100 characters of terminal text is cut to 299
    // characters.
    if (name.size() > kNameBuffer - 1) name.resize(kNameBuffer - 1);
    dialog.SetText(kIdReaderName, name);

    dialog.ResetContent(kIdItemList);
    // The list is emptied first so that the previous record's items do not stay. The record's
    // linked items are then added in order.
    for (const LogicalItem* item = record.items; item != nullptr; item = item->next) {
        dialog.AddString(kIdItemList, Field(item->name));
    }
}

bool HelpDialogProc(host::DialogView& dialog, const host::DialogMessage& message) {
    if (message.kind == host::DialogMessageKind::Command && message.control == host::kIdOk) {
        dialog.End(1);
        return true;
    }
    return false;
}

bool ResultDialogProc(host::Host& host, host::DialogView& dialog,
                      const host::DialogMessage& message) {
    if (message.kind == host::DialogMessageKind::InitDialog) {
        InitResultDialog(host, dialog, message.parameter);
        return true;
    }
    // After init, messages are routed by control id alone, so any notification from OK, Cancel or
    // Help acts. The port list reacts only to a selection change.
    switch (message.control) {
        case host::kIdOk:
            dialog.End(ResultOkCode());
            return true;
        case host::kIdCancel:
            dialog.End(kResultCancel);
            return true;
        case kIdPortList:
            if (message.notification == host::Notification::SelectionChange) {
                PortChosen(host, dialog);
            }
            return true;
        case kIdSpeedList:
            SpeedChosen(dialog);
            return true;
        case kIdHelp: {
            const host::DialogTemplate* help =
                FindDialogTemplate(isWindowsNT == 1 ? kHelpNtTemplate : kHelp9xTemplate);
            // The help page is owned by the result dialog and runs modally inside it, with no
            // creation parameter.
            if (help != nullptr) host.dialogs.RunModal(&dialog, *help, HelpDialogProc, nullptr);
            return true;
        }
        default:
            return false;
    }
}

int RunResultDialog(host::Host& host, host::Window parent, DetectionResult& result) {
    const host::DialogTemplate* dialogTemplate = FindDialogTemplate(kResultTemplate);
    if (dialogTemplate == nullptr) return host::kDialogFailed;
    // The result's address becomes the creation parameter, which InitResultDialog stores in
    // shownResult.
    const int endCode = host.dialogs.RunModal(
        parent, *dialogTemplate,
        [&host](host::DialogView& dialog, const host::DialogMessage& message) {
            return ResultDialogProc(host, dialog, message);
        },
        &result);
    // The result belongs to the run and goes when the run ends; nothing may reach it later.
    shownResult = nullptr;
    return endCode;
}

}  // namespace rdprobe
