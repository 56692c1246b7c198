/*
 * Shows message boxes. Style maps the button and icon choices to MessageBoxA flags, and the
 * dialogs adapter turns the owner into a system window. The system's answer is then mapped back to
 * the host's Answer.
 */
#include "platform/host/win32/win32_prompts.h"

#include <windows.h>
// The header's method name, not the system's character-set macro.
#undef MessageBox

#include <string>

namespace platform::win32 {
namespace host = rdprobe::host;

namespace {

UINT Style(host::Buttons buttons, host::Icon icon) {
    // Buttons other than OkCancel and YesNo get a plain OK; icon None adds no icon flag.
    UINT style = MB_OK;
    if (buttons == host::Buttons::OkCancel) style = MB_OKCANCEL;
    if (buttons == host::Buttons::YesNo) style = MB_YESNO;
    switch (icon) {
        case host::Icon::Information:
            return style | MB_ICONINFORMATION;
        case host::Icon::Question:
            return style | MB_ICONQUESTION;
        case host::Icon::Warning:
            return style | MB_ICONWARNING;
        case host::Icon::Error:
            return style | MB_ICONERROR;
        case host::Icon::None:
            break;
    }
    return style;
}

}  // namespace

host::Answer Win32Prompts::MessageBox(host::Window owner, std::string_view text,
                                      std::string_view caption, host::Buttons buttons,
                                      host::Icon icon) {
    // The strings are copied so that each gets a terminating zero.
    const int answer =
        MessageBoxA(static_cast<HWND>(dialogs_.SystemWindow(owner)), std::string(text).c_str(),
                    std::string(caption).c_str(), Style(buttons, icon));
    switch (answer) {
        case IDOK:
            return host::Answer::Ok;
        case IDYES:
            return host::Answer::Yes;
        case IDNO:
            return host::Answer::No;
        case IDCANCEL:
            return host::Answer::Cancel;
        default:
            // Not shown: the answer that changes nothing.
            if (buttons == host::Buttons::OkCancel) return host::Answer::Cancel;
            if (buttons == host::Buttons::YesNo) return host::Answer::No;
            return host::Answer::Ok;
    }
}

}  // namespace platform::win32
