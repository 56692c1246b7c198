/*
 * DriveWindows stores the expected steps and installs a CBT hook on the calling thread.
 * TrainingHook hands each activated window to Arrived, which sorts it with KindOf and skips
 * progress windows, unrecognised windows and windows already seen. It matches the rest, in order,
 * against the steps. A matching window gets its step's action and a wrong or surplus window gets a
 * cancel press, both scheduled through Later. Later keeps each action in the timers map under a
 * fresh id, and RunTimer runs it once. FinishDriving removes the hook and checks that every step
 * was consumed.
 */
#include "tests/e2e/wine/applet/window_driver.h"

#include <map>
#include <set>

#include "tests/e2e/wine/applet/check_log.h"

namespace applet_test {
namespace {

// The message box's text control, as the system's message box template numbers it.
constexpr int kMessageBoxText = 0xFFFF;
// Controls that tell the applet's templates apart.
constexpr int kResultPortList = 104;
// Each id is found in only one template. KindOf tests them in a fixed order, so a dialog holding
// several is classed by the first one tested.
constexpr int kManualFirstPortList = 1010;
constexpr int kProgressText = 100;
// Pause between a window's activation and its step, so that it is drawn.
constexpr UINT kSettleMs = 500;
constexpr DWORD kScreenshotWaitMs = 30000;

// State shared by the hook, the timers and DriveWindows, all on one thread. pending is consumed
// front to back through nextStep.
HHOOK hook = nullptr;
std::vector<Step> pending;
std::size_t nextStep = 0;
std::string folder;
// Keeps a window that is activated again from taking a second step.
std::set<HWND> seen;
// Actions waiting on their timer, keyed by timer id. Ids only grow from 1000, so no two scheduled
// actions share one.
std::map<UINT_PTR, std::pair<HWND, std::function<void(HWND)>>> timers;
UINT_PTR nextTimer = 1000;

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void CALLBACK RunTimer(HWND window, UINT, UINT_PTR id, DWORD) {
    // Killing the timer first makes each action run once. The action is moved out and its entry
    // erased before the call, so an action that calls Later itself does not disturb the entry
    // being run.
    KillTimer(window, id);
    auto found = timers.find(id);
    if (found == timers.end()) return;
    auto act = std::move(found->second.second);
    timers.erase(found);
    act(window);
}

void Arrived(HWND window) {
    const WindowKind kind = KindOf(window);
    // Progress windows pass silently and use up no step.
    if (kind == WindowKind::Other || kind == WindowKind::Progress) return;
    // insert reports false for a window already seen, so a reactivated window is ignored.
    if (!seen.insert(window).second) return;
    // Surplus window: it fails a check that carries any message-box text, then it is cancelled so
    // the run can go on.
    if (nextStep >= pending.size()) {
        Check(std::string("no window beyond the expected ones (a ") + KindName(kind) + ")", false,
              ControlText(window, kMessageBoxText));
        Later(window, kSettleMs, [](HWND w) { Press(w, IDCANCEL); });
        return;
    }
    // The step is consumed whether or not the kind matches. A wrong window is cancelled, and the
    // next window is compared with the following step.
    Step& step = pending[nextStep++];
    if (step.kind != kind) {
        Check(
            std::string("expected a ") + KindName(step.kind), false,
            std::string("a ") + KindName(kind) + " came: " + ControlText(window, kMessageBoxText));
        Later(window, kSettleMs, [](HWND w) { Press(w, IDCANCEL); });
        return;
    }
    Later(window, kSettleMs, std::move(step.act));
}

LRESULT CALLBACK TrainingHook(int code, WPARAM wParam, LPARAM lParam) {
    // HCBT_ACTIVATE arrives before the window becomes active, so the step is deferred to a timer
    // instead of running inside the hook.
    if (code == HCBT_ACTIVATE) Arrived(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

const char* KindName(WindowKind kind) {
    switch (kind) {
        case WindowKind::MessageBox:
            return "message box";
        case WindowKind::Progress:
            return "progress window";
        case WindowKind::Result:
            return "result dialog";
        case WindowKind::Help:
            return "help page";
        case WindowKind::Manual:
            return "manual configuration";
        case WindowKind::Other:
            break;
    }
    return "other window";
}

WindowKind KindOf(HWND window) {
    char windowClass[16] = {};
    // A 16-character buffer is enough for "#32770", the class of dialogs and message boxes. Longer
    // class names are cut off and never equal it.
    GetClassNameA(window, windowClass, sizeof windowClass);
    if (std::string(windowClass) != "#32770") return WindowKind::Other;
    // The message-box text id is tested first. A dialog with OK but none of the earlier ids counts
    // as help, and one with only the progress text counts as progress.
    if (GetDlgItem(window, kMessageBoxText) != nullptr) return WindowKind::MessageBox;
    if (GetDlgItem(window, kResultPortList) != nullptr) return WindowKind::Result;
    if (GetDlgItem(window, kManualFirstPortList) != nullptr) return WindowKind::Manual;
    if (GetDlgItem(window, IDOK) != nullptr) return WindowKind::Help;
    if (GetDlgItem(window, kProgressText) != nullptr) return WindowKind::Progress;
    return WindowKind::Other;
}

// Resets the step cursor and the seen set, but not the timers map or the timer ids.
void DriveWindows(std::vector<Step> steps, std::string artefactFolder) {
    pending = std::move(steps);
    nextStep = 0;
    folder = std::move(artefactFolder);
    seen.clear();
    // The hook is bound to this thread, so only this thread's windows are seen.
    hook = SetWindowsHookExA(WH_CBT, TrainingHook, nullptr, GetCurrentThreadId());
    Check("the window hook is installed", hook != nullptr);
}

void FinishDriving() {
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    hook = nullptr;
    Check("every expected window came (" + std::to_string(pending.size()) + ")",
          nextStep == pending.size(),
          std::to_string(nextStep) + " of " + std::to_string(pending.size()));
}

void Later(HWND window, UINT ms, std::function<void(HWND)> act) {
    const UINT_PTR id = nextTimer++;
    timers[id] = {window, std::move(act)};
    SetTimer(window, id, ms, RunTimer);
}

void Screenshot(HWND window, const std::string& name) {
    // Forces a full repaint and flushes GDI before asking, so the picture shows the current
    // contents.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    const std::string request = folder + "\\" + name + ".request";
    const std::string done = folder + "\\" + name + ".done";
    HANDLE file = CreateFileA(request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    const DWORD start = GetTickCount();
    while (!FileExists(done) && GetTickCount() - start < kScreenshotWaitMs) Sleep(100);
    Check("screenshot " + name + " taken", FileExists(done));
}

void Press(HWND dialog, int id) {
    // Posted rather than sent, so the click is handled from the dialog's own loop after the
    // current action returns.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void ChooseEntry(HWND dialog, int id, int index) {
    // Setting the selection by message sends no notification, so CBN_SELCHANGE is sent by hand for
    // the dialog to react.
    SendDlgItemMessageA(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::string ControlText(HWND dialog, int id) {
    char text[1024] = {};
    // Text is cut at 1023 characters, and a missing control gives an empty string.
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

std::vector<std::string> ListEntries(HWND dialog, int id, bool comboBox) {
    const LRESULT count =
        SendDlgItemMessageA(dialog, id, comboBox ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    std::vector<std::string> entries;
    // A missing control yields a negative error count, so the loop does not run and no entries are
    // returned.
    for (LRESULT i = 0; i < count; ++i) {
        char text[512] = {};
        SendDlgItemMessageA(dialog, id, comboBox ? CB_GETLBTEXT : LB_GETTEXT,
                            static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.emplace_back(text);
    }
    return entries;
}

int ListSelection(HWND dialog, int id, bool comboBox) {
    // Returns -1 when nothing is selected.
    return static_cast<int>(
        SendDlgItemMessageA(dialog, id, comboBox ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
}

bool ControlVisible(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr && IsWindowVisible(control) != FALSE;
}

bool ShowsText(HWND dialog, const std::string& text) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char shown[1024] = {};
        GetWindowTextA(child, shown, sizeof shown);
        // rfind(text, 0) == 0 is a prefix test: a child showing "Port COM1 found" matches "Port
        // COM1". Each child window's text is tested.
        if (std::string(shown).rfind(text, 0) == 0) return true;
    }
    return false;
}

}  // namespace applet_test
