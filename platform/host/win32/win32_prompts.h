// Message boxes through MessageBoxA. An owner that is a dialog view shown by the dialogs
// adapter stands for that dialog's window.
#pragma once

#include "cpl/host/prompts.h"
#include "platform/host/win32/win32_dialogs.h"

namespace platform::win32 {

class Win32Prompts : public rdprobe::host::Prompts {
  public:
    // `dialogs` must outlive this object.
    explicit Win32Prompts(const Win32Dialogs& dialogs) : dialogs_(dialogs) {}

    rdprobe::host::Answer MessageBox(rdprobe::host::Window owner, std::string_view text,
                                     std::string_view caption, rdprobe::host::Buttons buttons,
                                     rdprobe::host::Icon icon) override;

  private:
    const Win32Dialogs& dialogs_;
};

}  // namespace platform::win32
