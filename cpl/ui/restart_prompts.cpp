/*
 * Asks the two restart questions through one Yes/No message box captioned "Shut Down Windows" and
 * passes the reboot request on to the host. Neither question has an owner window.
 */
#include "cpl/ui/restart_prompts.h"

namespace rdprobe {
namespace {

// Any answer other than Yes gives false.
bool AskRestart(host::Prompts& prompts, const char* text) {
    return prompts.MessageBox(nullptr, text, kRestartCaption, host::Buttons::YesNo,
                              host::Icon::Question) == host::Answer::Yes;
}

}  // namespace

// Only the wording differs from ConfirmRestart.
bool ConfirmRestartBeforeDetection(host::Prompts& prompts) {
    return AskRestart(prompts,
                      "To detect Smart Card Readers, you must reboot to cancel the last detected "
                      "configuration. At the start of the computer, Rdprobe will be called to "
                      "detect your new configuration.\n\nAre you sure you want to restart "
                      "Windows ?");
}

bool ConfirmRestart(host::Prompts& prompts) {
    return AskRestart(prompts, "Are you sure you want to restart Windows ?");
}

void RestartWindows(host::SystemRestart& restart) {
    restart.RequestReboot();
}

}  // namespace rdprobe
