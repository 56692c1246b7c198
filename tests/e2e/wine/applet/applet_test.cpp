// rdprobe_applet_test SCENARIO ARTEFACT_FOLDER: loads rdprobe.CPL as the control panel does
// and checks one scenario on the real Win32 API (under Wine in the test suite):
//   protocol     the exports, CPlApplet's answers, the resources the control panel reads; the
//                utility's reading of port definitions against the platform's
//   run          StartApp on the readers served on COM1 and COM3 (and the simulated card
//                terminal): welcome, the result dialog
//                with its help page, another port and speed chosen, OK; then the driver
//                service, its Parameters and its event-log source in the registry
//   manual       StartApp on Windows NT 4 (as the system reports itself): the result dialog's
//                OK, then the manual configuration, which adds an Oxlet3 on COM2
//   windows95    StartApp on the Windows 95 family (as the system reports itself): the help
//                page of that family, OK, the VxD registration, No to the restart question
//   writeconfig  DeviceDetection, WriteConfig twice (the second keeps a backup), CleanUp
// rdprobe.ini must be in the Windows directory. Screenshots are asked for in ARTEFACT_FOLDER
// (see window_driver.h). The last line is "N passed, M failed".
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cpl/detect/detection_result.h"
#include "tests/e2e/wine/applet/check_log.h"
#include "tests/e2e/wine/applet/comm_definition_check.h"
#include "tests/e2e/wine/applet/registry_checks.h"
#include "tests/e2e/wine/applet/window_driver.h"

namespace applet_test {
namespace {

// The control panel's messages and its applet description.
constexpr UINT kCplInit = 1;
constexpr UINT kCplGetCount = 2;
constexpr UINT kCplInquire = 3;
constexpr UINT kCplSelect = 4;
constexpr UINT kCplNewInquire = 8;
// The applet description CPL_INQUIRE fills. lData is pointer-sized, and the test presets every
// field to -1 so the checks see only what the applet wrote.
struct CplInfo {
    std::int32_t idIcon;
    std::int32_t idName;
    std::int32_t idInfo;
    std::intptr_t lData;
};

// The applet's controls the steps use.
constexpr int kReaderName = 100;
constexpr int kItemList = 101;
constexpr int kPortList = 104;
constexpr int kHelp = 108;
constexpr int kSpeedText = 120;
constexpr int kSpeedList = 245;
// Manual configuration rows use consecutive ids from these first ones: row 2 is first + 1 and row
// 3 is first + 2.
constexpr int kFirstManualPortList = 1010;
constexpr int kFirstManualReaderList = 1014;

// Ends a run that hangs; the summary line is then missing, which fails the run.
constexpr DWORD kWatchdogMs = 240000;

using CplAppletFunction = LONG(APIENTRY*)(HWND, UINT, LPARAM, LPARAM);
using StartAppFunction = int (*)(HWND);
using DeviceDetectionFunction = int (*)(rdprobe::DetectionResult*, HWND, const char*, const char*);
using WriteConfigFunction = int (*)(rdprobe::DetectionResult*, const char*);
using CleanUpFunction = void (*)(rdprobe::DetectionResult*);

// GetProcAddress's result is converted through void* to the typed function pointer. An export that
// is missing gives null, which callers check before calling.
template <typename Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Puts "|" between entries: {"com1", "com3"} becomes "com1|com3", and an empty list gives "".
std::string Joined(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) text += (text.empty() ? "" : "|") + entry;
    return text;
}

// If the call fails the zeroed buffer is left as it is, and the result is an empty string.
std::string WindowsDirectory() {
    char path[MAX_PATH] = {};
    GetWindowsDirectoryA(path, MAX_PATH);
    return path;
}

// Reads the whole file as raw bytes, and a file that cannot be opened gives an empty string. The
// checks compare whole files this way.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// ---- steps

void AnswerMessageBox(HWND box, const char* expectedStart, int answer) {
    // rfind from position 0 is a prefix test, so only the start of the box's text has to match;
    // the full text is logged when it does not.
    const std::string text = ControlText(box, 0xFFFF);
    Check(std::string("message box \"") + expectedStart + "...\"",
          text.rfind(expectedStart, 0) == 0, text);
    Press(box, answer);
}

// The step keeps the expectedStart pointer itself, so it must outlive the step. Every caller here
// passes a string literal.
Step MessageStep(const char* expectedStart, int answer) {
    return {WindowKind::MessageBox,
            [expectedStart, answer](HWND box) { AnswerMessageBox(box, expectedStart, answer); }};
}

// The result dialog as it opens on COM1's Oxlet (speed list 9600, 19200 with 9600 chosen).
void CheckResultOpening(HWND dialog) {
    Check("result dialog: the port list has com1, com3 and the card terminal",
          Joined(ListEntries(dialog, kPortList, true)) == "com1|com3|pcmcia",
          Joined(ListEntries(dialog, kPortList, true)));
    Check("result dialog: com1 is shown first", ListSelection(dialog, kPortList, true) == 0);
    Check("result dialog: the reader is the Oxlet",
          ControlText(dialog, kReaderName).rfind("Oxlet", 0) == 0,
          ControlText(dialog, kReaderName));
    Check("result dialog: the speed list replaces the speed text",
          ControlVisible(dialog, kSpeedList) && !ControlVisible(dialog, kSpeedText));
    Check("result dialog: the speed list offers 9600 and 19200 with 9600 chosen",
          Joined(ListEntries(dialog, kSpeedList, true)) == "9600|19200" &&
              ListSelection(dialog, kSpeedList, true) == 0,
          Joined(ListEntries(dialog, kSpeedList, true)));
    Check("result dialog: the item list has the reader's items",
          !ListEntries(dialog, kItemList, false).empty(),
          Joined(ListEntries(dialog, kItemList, false)));
}

// Another port, another speed, then OK.
void ChooseCom3AndFinish(HWND dialog) {
    // Entry 1 of com1|com3|pcmcia is com3, and choosing it must change the reader shown and its
    // items.
    ChooseEntry(dialog, kPortList, 1);
    Check("result dialog: choosing com3 shows the Oxlet PPL",
          ControlText(dialog, kReaderName).rfind("Oxlet PPL", 0) == 0,
          ControlText(dialog, kReaderName));
    Check("result dialog: com3's items are listed",
          ListEntries(dialog, kItemList, false).size() >= 2,
          Joined(ListEntries(dialog, kItemList, false)));
    // Entry 1 of 9600|19200 is 19200, the speed WriteConfiguration later expects for com3.
    ChooseEntry(dialog, kSpeedList, 1);
    Check("result dialog: 19200 chosen", ListSelection(dialog, kSpeedList, true) == 1);
    Press(dialog, IDOK);
}

std::vector<Step> RunSteps() {
    // The result step and the help step share this pointer. The result step records its dialog so
    // the help step can check the help page's owner and go back to that dialog.
    auto resultDialog = std::make_shared<HWND>(nullptr);
    return {MessageStep("Welcome to Orvi Rdprobe.", IDOK),
            {WindowKind::Result,
             [resultDialog](HWND dialog) {
                 *resultDialog = dialog;
                 CheckResultOpening(dialog);
                 Screenshot(dialog, "result");
                 Press(dialog, kHelp);
             }},
            {WindowKind::Help, [resultDialog](HWND help) {
                 Check("help page: the Windows NT page",
                       ShowsText(help,
                                 "Cancel does not affect registry. OK with immediate "
                                 "effect modifies registry entries and starts"));
                 Check("help page: its owner is the result dialog",
                       GetWindow(help, GW_OWNER) == *resultDialog);
                 Screenshot(help, "help");
                 // Escape does not close a help page; its OK does.
                 SendMessageA(help, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                 Check("help page: Escape leaves it open", IsWindow(help) != FALSE);
                 Press(help, IDOK);
                 // The port and speed choices and the final OK on the result dialog are made
                 // through Later, after the help page's OK.
                 Later(*resultDialog, 500, ChooseCom3AndFinish);
             }}};
}

// Same opening as the run scenario, but the help page must be the Windows 95 family's page. After
// the result dialog's OK the restart question is answered.
std::vector<Step> Windows95Steps() {
    auto resultDialog = std::make_shared<HWND>(nullptr);
    return {MessageStep("Welcome to Orvi Rdprobe.", IDOK),
            {WindowKind::Result,
             [resultDialog](HWND dialog) {
                 *resultDialog = dialog;
                 Press(dialog, kHelp);
             }},
            {WindowKind::Help,
             [resultDialog](HWND help) {
                 Check("help page: the Windows 95 page",
                       ShowsText(help,
                                 "Cancel does not affect registry. OK with immediate "
                                 "effect modifies registry entries and asks to reboot"));
                 Press(help, IDOK);
                 // Only OK is pressed here: the Windows 95 scenario checks what the registry gets,
                 // not the dialog's choices.
                 Later(*resultDialog, 500, [](HWND dialog) { Press(dialog, IDOK); });
             }},
            // Yes would end every process with a window, this one included.
            MessageStep("Are you sure you want to restart Windows ?", IDNO)};
}

// The result dialog's OK first installs what was detected. Yes to the Windows NT 4.0 message then
// leads to the manual configuration, whose first two rows must show that install.
std::vector<Step> ManualSteps() {
    return {MessageStep("Welcome to Orvi Rdprobe.", IDOK),
            {WindowKind::Result, [](HWND dialog) { Press(dialog, IDOK); }},
            MessageStep("Your platform is Windows NT 4.0.", IDYES),
            {WindowKind::Manual, [](HWND dialog) {
                 // The opening shows what the result dialog's OK installed.
                 Check("manual configuration: row 1 is the Oxlet on COM1",
                       ControlText(dialog, kFirstManualReaderList) == "Oxlet" &&
                           ControlText(dialog, kFirstManualPortList) == "COM1",
                       ControlText(dialog, kFirstManualReaderList) + " " +
                           ControlText(dialog, kFirstManualPortList));
                 Check("manual configuration: row 2 is the Oxlet on COM3",
                       ControlText(dialog, kFirstManualReaderList + 1) == "Oxlet" &&
                           ControlText(dialog, kFirstManualPortList + 1) == "COM3",
                       ControlText(dialog, kFirstManualReaderList + 1) + " " +
                           ControlText(dialog, kFirstManualPortList + 1));
                 Check("manual configuration: the reader lists offer None, Oxlet, Oxlet3",
                       Joined(ListEntries(dialog, kFirstManualReaderList + 2, true)) ==
                           "None|Oxlet|Oxlet3");
                 // Row 3 gets entry 2 of None|Oxlet|Oxlet3, which is Oxlet3, and port entry 2.
                 // ManualConfiguration then expects that row as Oxl3nt4 on COM2.
                 ChooseEntry(dialog, kFirstManualReaderList + 2, 2);
                 ChooseEntry(dialog, kFirstManualPortList + 2, 2);
                 Screenshot(dialog, "manual");
                 Press(dialog, IDOK);
             }}};
}

// ---- scenarios

DWORD WINAPI ReturnAtOnce(LPVOID) {
    return 0;
}

// Checks the exports, the CPlApplet answers and the resources, and returns the summary of every
// check in the scenario.
int Protocol(HMODULE applet) {
    // A thread that starts and ends while the module is loaded: the module's entry sees it
    // attach and detach (its debug lines are checked from outside).
    HANDLE thread = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr);
    Check("a thread comes and goes while the applet is loaded",
          thread != nullptr && WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0);
    if (thread != nullptr) CloseHandle(thread);

    const auto cplApplet = Export<CplAppletFunction>(applet, "CPlApplet");
    // Every later step calls through cplApplet, so without it the scenario ends here with its
    // summary.
    if (!Check("CPlApplet is exported", cplApplet != nullptr)) return Summary();
    // The control panel messages are sent in the order it uses them, starting with CPL_INIT.
    Check("CPL_INIT answers 1", cplApplet(nullptr, kCplInit, 0, 0) == 1);
    Check("CPL_GETCOUNT answers 1", cplApplet(nullptr, kCplGetCount, 0, 0) == 1);
    CplInfo info{-1, -1, -1, -1};
    Check("CPL_INQUIRE answers 0",
          cplApplet(nullptr, kCplInquire, 0, reinterpret_cast<LPARAM>(&info)) == 0);
    Check("CPL_INQUIRE gives icon 1, name 10, information 20 and no data",
          info.idIcon == 1 && info.idName == 10 && info.idInfo == 20 && info.lData == 0);
    Check(
        "CPL_SELECT and CPL_NEWINQUIRE answer 0",
        cplApplet(nullptr, kCplSelect, 0, 0) == 0 && cplApplet(nullptr, kCplNewInquire, 0, 0) == 0);

    // What the control panel shows of the applet comes from the resources CPL_INQUIRE names.
    char text[256] = {};
    // The ids CPL_INQUIRE gave (10, then 11, and 20) are used directly to load the strings, as the
    // control panel would.
    LoadStringA(applet, info.idName, text, sizeof text);
    Check("string 10 is the applet's name", std::string(text) == "32bit ORVI Rdprobe", text);
    LoadStringA(applet, info.idName + 1, text, sizeof text);
    Check("string 11 is the name over two lines", std::string(text) == "32bit ORVI\nRdprobe", text);
    LoadStringA(applet, info.idInfo, text, sizeof text);
    Check("string 20 is the applet's description",
          std::string(text) == "Orvi Detection of Smart Card readers plugged in the PC", text);
    LoadStringA(applet, 40, text, sizeof text);
    Check("string 40 keeps its quotes",
          std::string(text) == "Cannot find \"Rdprobe.ini\" file  in Windows directory.", text);
    LoadStringA(applet, 21, text, sizeof text);
    Check("string 21 keeps its accented letters",
          std::string(text).rfind("D\xE9tection Orvi", 0) == 0, text);
    Check("icon 1 loads", LoadIconA(applet, MAKEINTRESOURCEA(info.idIcon)) != nullptr);
    // Each of these dialog templates must be found under the neutral English language id.
    for (int id : {20, 30, 40, 103, 105}) {
        Check("dialog template " + std::to_string(id) + " is found in English",
              FindResourceExA(applet, RT_DIALOG, MAKEINTRESOURCEA(id),
                              MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL)) != nullptr);
    }
    for (const char* name : {"CPlApplet", "CleanUp", "DeviceDetection", "SetupDeviceDetection",
                             "StartApp", "WriteConfig"}) {
        Check(std::string(name) + " is exported", GetProcAddress(applet, name) != nullptr);
    }
    // Compares the utility's reading of port definitions with the platform's.
    CheckCommDefinitions();
    return Summary();
}

// Runs one StartApp scenario: the steps answer its windows in order, then each named driver
// service is checked in the registry.
void Run(HMODULE applet, const std::string& artefacts, std::vector<Step> steps,
         const std::vector<const char*>& services) {
    const auto startApp = Export<StartAppFunction>(applet, "StartApp");
    if (!Check("StartApp is exported", startApp != nullptr)) return;
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    // The reported platform and version are logged, since the manual and windows95 scenarios
    // depend on which system the applet sees.
    Note("the system reports platform " + std::to_string(version.dwPlatformId) + ", version " +
         std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion));
    // The driver is set up before StartApp, which returns only once its windows have been closed
    // by the steps.
    DriveWindows(std::move(steps), artefacts);
    const int result = startApp(nullptr);
    FinishDriving();
    // StartApp's answer is checked only after driving has finished.
    Check("StartApp answers 1", result == 1, std::to_string(result));
    for (const char* service : services) CheckDriverService(service);
}

// The service name is given in lower case here and with a capital in the manual scenario, which
// only works because registry key names ignore case.
int RunOnReaders(HMODULE applet, const std::string& artefacts) {
    Run(applet, artefacts, RunSteps(), {"scrkv5t"});
    CheckPortParameter("scrkv5t", "Device0", "COM1");
    CheckPortParameter("scrkv5t", "Device1", "COM3");
    return Summary();
}

int ManualConfiguration(HMODULE applet, const std::string& artefacts) {
    Run(applet, artefacts, ManualSteps(), {"Scrkv5t", "Oxl3nt4"});
    CheckPortParameter("Scrkv5t", "Device0", "COM1");
    CheckPortParameter("Scrkv5t", "Device1", "COM3");
    CheckPortParameter("Oxl3nt4", "Device0", "COM2");
    return Summary();
}

// On the Windows 95 family no driver services are created, so none are checked. Ports are written
// as index bytes under the driver's Device keys instead.
int Windows95(HMODULE applet, const std::string& artefacts) {
    Run(applet, artefacts, Windows95Steps(), {});
    const std::string services = kServicesKey;
    // Ports by index: COM1 is 0, COM3 is 2; both readers' kinds name the driver scrkv5t.
    CheckByte(services + "scrkv5t\\Device0", "Port", 0);
    CheckByte(services + "scrkv5t\\Device1", "Port", 2);
    // Each VxD gets a key naming its .vxd file, with Start set to 0.
    for (const char* vxd : {"smclib", "scrkv5t"}) {
        const std::string key = services + "VxD\\" + vxd;
        CheckString(key, "StaticVxD", std::string(vxd) + ".vxd");
        CheckByte(key, "Start", 0);
    }
    return Summary();
}

// Calls the detection exports directly, without any window. It checks the records, the
// configuration file WriteConfig writes and its backup, and that CleanUp empties the result.
int WriteConfiguration(HMODULE applet) {
    const auto detect = Export<DeviceDetectionFunction>(applet, "DeviceDetection");
    const auto writeConfig = Export<WriteConfigFunction>(applet, "WriteConfig");
    const auto cleanUp = Export<CleanUpFunction>(applet, "CleanUp");
    if (!Check("the detection exports are there",
               detect != nullptr && writeConfig != nullptr && cleanUp != nullptr)) {
        return Summary();
    }
    // Starts empty: null records and count 0.
    rdprobe::DetectionResult result{nullptr, 0};
    detect(&result, nullptr, nullptr, nullptr);
    // COM1 to COM4, then the card terminal the simulated library answers for.
    Check("DeviceDetection finds the readers on COM1 and COM3 and the card terminal",
          result.count == 5 && result.records[0].items != nullptr &&
              result.records[1].items == nullptr && result.records[2].items != nullptr &&
              result.records[3].items == nullptr && result.records[4].items != nullptr &&
              result.records[4].port == 0,
          std::to_string(result.count) + " records");

    const std::string windows = WindowsDirectory();
    const std::string file = windows + "\\icchscr.ini";
    const std::string backup = windows + "\\icchscr.old";
    // Both files are removed first, so the backup compared later can only come from this run's
    // second write.
    DeleteFileA(file.c_str());
    DeleteFileA(backup.c_str());
    // WriteConfig answers the number of records it walked, and the name given is taken as a file
    // in the Windows directory.
    const int written = writeConfig(&result, "icchscr.ini");
    Check("WriteConfig walks every record", written == result.count, std::to_string(written));
    const std::string first = FileText(file);
    Check("the item configuration file lists COM1's, COM3's and the terminal's items",
          first.find("[ICCItemName]") != std::string::npos &&
              first.find(",com1,9600") != std::string::npos &&
              first.find(",com3,19200") != std::string::npos &&
              first.find(",com0,9600") != std::string::npos,
          first);
    Check("the item configuration file has its timer settings",
          first.find("[ICCMisc]") != std::string::npos, first);
    // A name with a path must give 0 and leave the file just written unchanged.
    Check("a path in the file name is refused",
          writeConfig(&result, "..\\icchscr.ini") == 0 && FileText(file) == first);
    // The second write keeps the first file's bytes in icchscr.old.
    writeConfig(&result, "icchscr.ini");
    Check("writing again keeps the file as it was in icchscr.old", FileText(backup) == first);
    cleanUp(&result);
    Check("CleanUp empties the result", result.records == nullptr && result.count == 0);
    // CleanUp is called again on the emptied result, with null records and count 0.
    cleanUp(&result);
    return Summary();
}

// Sleeps for the full 240 s, then ends the process with code 3, apart from the usage code 2. No
// summary line is printed, so the run counts as failed.
DWORD WINAPI Watchdog(LPVOID) {
    Sleep(kWatchdogMs);
    std::printf("watchdog: the scenario did not end within %lu s\n", kWatchdogMs / 1000);
    std::fflush(stdout);
    ExitProcess(3);
}

}  // namespace
}  // namespace applet_test

// Exit codes: 2 for bad usage or an unknown scenario, 3 from the watchdog, otherwise the
// scenario's summary.
int main(int argc, char** argv) {
    using namespace applet_test;
    if (argc != 3) {
        std::fprintf(
            stderr,
            "usage: rdprobe_applet_test protocol|run|manual|windows95|writeconfig FOLDER\n");
        return 2;
    }
    const std::string scenario = argv[1];
    // The watchdog starts before the applet is loaded, so a hang while loading is caught as well.
    CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
    HMODULE applet = LoadLibraryA("rdprobe.CPL");
    if (!Check("rdprobe.CPL loads", applet != nullptr, std::to_string(GetLastError()))) {
        return Summary();
    }
    // The module must be found again by its file name alone, as the control panel would look it
    // up.
    Check("rdprobe.CPL is known by its file name", GetModuleHandleA("rdprobe.CPL") == applet);
    // It stays 2 if no scenario name matches.
    int status = 2;
    if (scenario == "protocol") status = Protocol(applet);
    if (scenario == "run") status = RunOnReaders(applet, argv[2]);
    if (scenario == "manual") status = ManualConfiguration(applet, argv[2]);
    if (scenario == "windows95") status = Windows95(applet, argv[2]);
    if (scenario == "writeconfig") status = WriteConfiguration(applet);
    // Unloading the applet after the scenario lets its entry see the process detach.
    FreeLibrary(applet);
    return status;
}
