/*
 * Runs the applet from start to end. It records the platform flags, stops unless rdprobe.ini is in
 * the Windows directory, asks whether to start, and runs detection. It then either shows the
 * result dialog and applies the chosen configuration, or reports that no reader was found. The
 * restart question and the Windows NT 4 manual offer follow, and CleanUp releases the result on
 * every path after detection.
 */
#include "cpl/ui/run_flow.h"

#include "cpl/config/service_install.h"
#include "cpl/config/vxd_registration.h"
#include "cpl/detect/detection_run.h"
#include "cpl/detect/rdprobe_ini.h"
#include "cpl/ui/applet_state.h"
#include "cpl/ui/manual_config.h"
#include "cpl/ui/progress_window.h"
#include "cpl/ui/restart_prompts.h"
#include "cpl/ui/result_dialog.h"
#include "cpl/ui/string_table.h"

namespace rdprobe {
namespace {

// The directory is cut to 253 characters before the file name is appended.
constexpr std::size_t kWindowsDirectoryBuffer = 254;

// Where the run goes after the result dialog or the no-reader notice: the restart question
// when a restart is pending, the restart question in any case, or straight to the end
// (where Windows NT 4 offers the manual configuration).
enum class Next { RestartIfPending, AskRestart, End };

// A reader counts as found only for a record with items.
bool AnyReader(const DetectionResult& result) {
    for (int i = 0; result.records != nullptr && i < result.count; ++i) {
        if (result.records[i].items != nullptr) return true;
    }
    return false;
}

host::Answer Notice(host::Host& host, host::Window parent, int id, host::Buttons buttons,
                    host::Icon icon) {
    return host.prompts.MessageBox(parent, LoadAppletString(id + GetLanguageOffset()),
                                   kAppletCaption, buttons, icon);
}

bool IniPresent(host::Host& host) {
    std::string directory = host.windowsDirectory.Path();
    if (directory.size() > kWindowsDirectoryBuffer - 1)
        directory.resize(kWindowsDirectoryBuffer - 1);
    return host.files.Exists(directory + "\\" + std::string(kRdprobeIniName));
}

}  // namespace

int StartApp(host::Host& host, host::Window parent) {
    const host::PlatformVersion version = host.systemVersion.Version();
    isWindowsNT = version.platformId == host::kPlatformWindowsNT ? 1 : 0;
    isWindows9x = version.platformId == host::kPlatformWindows9x ? 1 : 0;

    if (!IniPresent(host)) {
        Notice(host, parent, kStringIniMissing, host::Buttons::Ok, host::Icon::Error);
        return 1;
    }
    // Any answer other than OK ends with 0 before any detection.
    if (Notice(host, parent, kStringWelcome, host::Buttons::OkCancel, host::Icon::Information) !=
        host::Answer::Ok) {
        return 0;
    }

    DetectionResult result{nullptr, 0};
    DeviceDetection(host, &result, parent, nullptr, nullptr);
    // A cancelled detection releases the partial result and ends with 0. The dialog, the restart
    // question and the manual offer are all skipped.
    if (detectionCancelled == 1) {
        CleanUp(&result);
        host.prompts.MessageBox(parent, kDetectionIncompleteText, kAppletCaption, host::Buttons::Ok,
                                host::Icon::Information);
        return 0;
    }

    const int noReaderFound = AnyReader(result) ? 0 : 1;
    Next next = Next::End;
    if (noReaderFound == 0) {
        switch (RunResultDialog(host, parent, result)) {
            case kResultOkWindowsNT:
                InstallDetectedServices(host, result);
                break;
            case kResultOkWindows9x:
                // On the Windows 95 family the drivers are registered only when no restart is
                // already pending. The restart question follows either way.
                if (restartPending != 1) RegisterDetectedVxds(host.registry, result);
                next = Next::AskRestart;
                break;
            case kResultCancel:
                next = Next::RestartIfPending;
                break;
            // kDialogFailed and any other code leave next at End, which means no configuration and
            // no restart question.
            default:
                break;
        }
    } else {
        // On Windows NT no notice appears; on NT 4 the manual offer below uses the no-reader
        // wording instead.
        if (isWindowsNT != 1) {
            Notice(host, parent, kStringNoReaderFound, host::Buttons::Ok, host::Icon::Information);
        }
        next = Next::RestartIfPending;
    }

    if (next == Next::AskRestart || (next == Next::RestartIfPending && restartPending == 1)) {
        if (ConfirmRestart(host.prompts)) {
            CleanUp(&result);
            RestartWindows(host.systemRestart);
        }
    }
    // The manual offer still comes after a confirmed restart, because RestartWindows returns at
    // once.
    if (isWindowsNT == 1 && version.majorVersion == 4) {
        OfferManualConfiguration(host, parent, noReaderFound);
    }
    // Releasing an already released result does nothing, so the result goes exactly once.
    CleanUp(&result);
    return 1;
}

// The third argument is ignored.
int SetupDeviceDetection(host::Host& host, host::Window parent, const char*) {
    return StartApp(host, parent);
}

}  // namespace rdprobe
