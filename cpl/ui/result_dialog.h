// The detection result dialog (template 20): the user steps through the ports where a reader
// was found, sees each reader's name, speed and logical items, may choose another speed where
// the reader's kind lists speeds in rdprobe.ini, may read a help page, and closes with OK or
// Cancel. The chosen speed is written into the shown result itself, which the configuration
// writers then use; nothing else of the result changes.
//
// One dialog at a time on the applet's thread; the state below is the shown dialog's.
#pragma once

#include <string>

#include "cpl/detect/detection_result.h"
#include "cpl/host/host.h"

namespace rdprobe {

// End codes of the result dialog.
inline constexpr int kResultOkWindows9x = 200;
inline constexpr int kResultOkWindowsNT = 100;
inline constexpr int kResultCancel = 0;
// Longest text kept from a list entry.
inline constexpr std::size_t kComboTextLength = 255;

// The result given when the dialog opened.
extern DetectionResult* shownResult;
// Index of the record shown; -1 before one is chosen.
extern int selectedRecord;
// Text of the list entry last read (port or speed list).
extern std::string comboText;

// The code OK ends with on the platform of the current run: 200 on the Windows 95 family, 100
// on Windows NT, 0 (as Cancel) on any other.
int ResultOkCode();

// The dialog's logic. The creation parameter points to the DetectionResult to show.
bool ResultDialogProc(host::Host& host, host::DialogView& dialog,
                      const host::DialogMessage& message);

// Shows one record: the reader's name from rdprobe.ini followed by the record's terminal
// text, its speed as plain text or, when its kind lists speeds, as the speed list (which then
// keeps its entries and selection while further records with a list are shown), and its items.
// The record is a copy: showing never writes into the result.
void ShowPortRecord(host::Host& host, host::DialogView& dialog, PortRecord record);

// The help pages' logic: only their OK button closes them (with 1); Escape does not.
bool HelpDialogProc(host::DialogView& dialog, const host::DialogMessage& message);

// Runs the dialog modally over `result`, owned by `parent`: its end code, or
// host::kDialogFailed when it cannot be shown.
int RunResultDialog(host::Host& host, host::Window parent, DetectionResult& result);

}  // namespace rdprobe
