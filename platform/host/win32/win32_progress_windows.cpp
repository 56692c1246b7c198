/*
 * Creates modeless progress windows from the module's dialog template. Create passes a Creation
 * record on its stack through CreateDialogParamA to ProgressProcedure. On WM_INITDIALOG the
 * procedure fills the text control and places the window. The record only needs to live through
 * that call, since the procedure reads it only then. The window is shown without activation and
 * drawn at once, and the returned object destroys it when released.
 */
#include "platform/host/win32/win32_progress_windows.h"

#include <windows.h>

namespace platform::win32 {
namespace host = rdprobe::host;

namespace {

struct Creation {
    const host::ProgressWindowSpec& spec;
    int textId;
};

INT_PTR CALLBACK ProgressProcedure(HWND window, UINT message, WPARAM, LPARAM lParam) {
    // Every other message returns FALSE, so the system's default dialog handling applies.
    if (message != WM_INITDIALOG) return FALSE;
    const auto* creation = reinterpret_cast<const Creation*>(lParam);
    SetDlgItemTextA(window, creation->textId, creation->spec.text.c_str());
    SetWindowPos(window, creation->spec.topmost ? HWND_TOPMOST : HWND_NOTOPMOST, creation->spec.x,
                 creation->spec.y, 0, 0, SWP_NOSIZE);
    return TRUE;
}

// Lets the window draw itself while nobody runs a message loop for it.
void DrawPending(HWND window) {
    UpdateWindow(window);
    MSG message;
    while (PeekMessageA(&message, window, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

class Win32ProgressWindow : public host::ProgressWindow {
  public:
    explicit Win32ProgressWindow(HWND window) : window_(window) {}
    ~Win32ProgressWindow() override { DestroyWindow(window_); }
    Win32ProgressWindow(const Win32ProgressWindow&) = delete;
    Win32ProgressWindow& operator=(const Win32ProgressWindow&) = delete;

    void SetTitle(std::string_view title) override {
        SetWindowTextA(window_, std::string(title).c_str());
        DrawPending(window_);
    }

  private:
    HWND window_;
};

}  // namespace

host::ScreenSize Win32ProgressWindows::DesktopSize() {
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    return {desktop.right - desktop.left, desktop.bottom - desktop.top};
}

std::unique_ptr<host::ProgressWindow> Win32ProgressWindows::Create(
    const host::ProgressWindowSpec& spec) {
    HMODULE module = GetModuleHandleA(moduleName_.c_str());
    // The module is looked up by name on each call, so a module not yet loaded gives null rather
    // than a window.
    if (module == nullptr) return nullptr;
    Creation creation{spec, progress_.textId};
    HWND window = CreateDialogParamA(module, MAKEINTRESOURCEA(progress_.templateId),
                                     static_cast<HWND>(dialogs_.SystemWindow(spec.owner)),
                                     ProgressProcedure, reinterpret_cast<LPARAM>(&creation));
    if (window == nullptr) return nullptr;
    ShowWindow(window, SW_SHOWNA);
    DrawPending(window);
    return std::make_unique<Win32ProgressWindow>(window);
}

}  // namespace platform::win32
