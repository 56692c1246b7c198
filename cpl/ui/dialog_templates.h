// The applet's dialog templates, built into the library: the detection result (20), the help
// pages for the Windows 95 family (30) and for Windows NT (103), the manual configuration
// (105) and the progress window (40). Each has the caption "Rdprobe" and no close box, so a
// dialog ends only through its buttons (and Escape where its procedure allows). They are the
// one description of the dialogs: the Windows module's resources are generated from them.
#pragma once

#include <span>

#include "cpl/host/dialogs.h"
#include "cpl/host/progress_windows.h"

namespace rdprobe {

inline constexpr int kResultTemplate = 20;
inline constexpr int kHelp9xTemplate = 30;
inline constexpr int kHelpNtTemplate = 103;
inline constexpr int kManualConfigTemplate = 105;
inline constexpr int kProgressTemplate = 40;

// The one control of the progress window, its text.
inline constexpr int kIdProgressText = 100;

// Controls of the result dialog.
inline constexpr int kIdReaderName = 100;
inline constexpr int kIdItemList = 101;
inline constexpr int kIdPortList = 104;
inline constexpr int kIdHelp = 108;
inline constexpr int kIdSpeedText = 120;
inline constexpr int kIdSpeedList = 245;

// Controls of the manual configuration, row r = 0 ... 3.
inline constexpr int kManualRows = 4;
inline constexpr int kIdFirstPortList = 1010;
inline constexpr int kIdFirstReaderList = 1014;
constexpr int ManualPortList(int row) {
    return kIdFirstPortList + row;
}
constexpr int ManualReaderList(int row) {
    return kIdFirstReaderList + row;
}

// Every template is laid out in this font.
inline constexpr const char* kDialogFontName = "MS Shell Dlg";
inline constexpr int kDialogFontPoints = 8;

// Pixels per dialog unit come from the base units of the 8-point dialog font (6 x 13):
// x units are quarters and y units eighths of them.
inline constexpr int kDialogBaseUnitX = 6;
inline constexpr int kDialogBaseUnitY = 13;
host::ScreenSize DialogPixelSize(const host::DialogTemplate& dialogTemplate);

// The template `id`, or null for an id the library has no template for.
const host::DialogTemplate* FindDialogTemplate(int id);

// The ids of every template FindDialogTemplate has, in increasing order.
std::span<const int> DialogTemplateIds();

}  // namespace rdprobe
