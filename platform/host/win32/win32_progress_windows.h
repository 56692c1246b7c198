// Progress windows made from the module's progress dialog template with CreateDialogParamA:
// the text goes into the template's text control, the window is placed as asked (its size is
// the template's) and drawn at once, since its creator blocks without pumping messages until
// it destroys the window.
#pragma once

#include <string>

#include "cpl/host/progress_windows.h"
#include "platform/host/win32/win32_dialogs.h"

namespace platform::win32 {

// Where the progress window's template is: its resource id and the id of its text control.
struct ProgressTemplate {
    int templateId = 0;
    int textId = 0;
};

class Win32ProgressWindows : public rdprobe::host::ProgressWindows {
  public:
    // `dialogs` must outlive this object; `moduleName` names the module holding the template.
    Win32ProgressWindows(std::string moduleName, ProgressTemplate progress,
                         const Win32Dialogs& dialogs)
        : moduleName_(std::move(moduleName)), progress_(progress), dialogs_(dialogs) {}

    rdprobe::host::ScreenSize DesktopSize() override;
    // Null when the module is not loaded or the window cannot be made.
    std::unique_ptr<rdprobe::host::ProgressWindow> Create(
        const rdprobe::host::ProgressWindowSpec& spec) override;

  private:
    std::string moduleName_;
    ProgressTemplate progress_;
    const Win32Dialogs& dialogs_;
};

}  // namespace platform::win32
