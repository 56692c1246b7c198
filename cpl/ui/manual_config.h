// The manual configuration offered on Windows NT 4: up to four rows, each a reader type and a
// COM port, shown as the driver services in the registry have them. OK refuses a COM port
// chosen twice; otherwise it stops the resource manager, removes the reader driver services,
// disables what survives of a type no row names, creates a service for each type the rows
// name (with the first row's port as Device0 and a later row's as Device1), starts what it
// created, and starts the resource manager again when anything was created.
//
// Runs modally on the applet's thread; the service operations block while the resource
// manager stops.
#pragma once

#include "cpl/host/host.h"

namespace rdprobe {

inline constexpr const char* kDuplicatePortText =
    "Incorrect configuration: same COM is used twice or more!!!";
inline constexpr const char* kDuplicatePortCaption = "Error";
inline constexpr const char* kManualNoReaderText =
    "No SmartCard Reader has been detected.\nVerify the connections for Orvi Oxlet reader.\n\n"
    "Do you want to configure manually Orvi Oxlet3 reader?";
inline constexpr const char* kManualOfferText =
    "Your platform is Windows NT 4.0.\n\nDo you want to configure manually Orvi Oxlet3 reader?";

// Asks whether to configure manually (the no-reader wording when `noReaderFound` is 1) and on
// Yes runs the dialog owned by `parent`. Returns 1.
int OfferManualConfiguration(host::Host& host, host::Window parent, int noReaderFound);

// The dialog's logic; ends with 1 after OK and 0 after Cancel or Escape.
bool ManualConfigDialogProc(host::Host& host, host::DialogView& dialog,
                            const host::DialogMessage& message);

}  // namespace rdprobe
