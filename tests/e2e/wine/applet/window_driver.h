// Drives the applet's windows from inside the process, as a person would: a computer-based
// training hook on the calling thread sees each dialog and message box as it is activated,
// tells what it is by its controls, and after a short pause (so that it has been drawn) runs
// the next expected step on it, from a timer of that window's own modal loop. A window that is
// not the next step's kind fails a check and is cancelled, so an unexpected turn of the run
// ends instead of hanging.
//
// Screenshots are taken from outside the process: a step asks for one by creating
// "<folder>\<name>.request" and waits until "<folder>\<name>.done" appears (the test script
// watches the folder and takes the picture of the whole display).
//
// Single-threaded: everything runs on the thread that installed the driver.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace applet_test {

// What a top-level dialog window of the run is, by its controls.
enum class WindowKind { Other, MessageBox, Progress, Result, Help, Manual };
const char* KindName(WindowKind kind);
WindowKind KindOf(HWND window);

struct Step {
    WindowKind kind;
    std::function<void(HWND)> act;
};

// Installs the hook with the steps to run, in order, on the windows that come up.
void DriveWindows(std::vector<Step> steps, std::string artefactFolder);
// Removes the hook; checks that every step ran.
void FinishDriving();

// Runs `act` on `window` after `ms` milliseconds, from the window's message loop.
void Later(HWND window, UINT ms, std::function<void(HWND)> act);

// Asks the test script for a picture of the display named `name` and waits for it.
void Screenshot(HWND window, const std::string& name);

// Control operations as the user's actions produce them.
void Press(HWND dialog, int id);
void ChooseEntry(HWND dialog, int id, int index);
std::string ControlText(HWND dialog, int id);
std::vector<std::string> ListEntries(HWND dialog, int id, bool comboBox);
int ListSelection(HWND dialog, int id, bool comboBox);
bool ControlVisible(HWND dialog, int id);
// True when any static control of the dialog shows `text` (or begins with it).
bool ShowsText(HWND dialog, const std::string& text);

}  // namespace applet_test
