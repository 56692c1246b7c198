/*
 * Answers the control-panel messages for a single applet. Init and count answer 1. Inquiry fills
 * in resource ids with the language offset added. A double click runs StartApp on the host passed
 * in, and every message returns 0 except init and count.
 */
#include "cpl/ui/control_panel.h"

#include "cpl/ui/applet_state.h"
#include "cpl/ui/run_flow.h"
#include "cpl/ui/string_table.h"

namespace rdprobe {

long CPlApplet(host::Host& host, host::Window window, unsigned message, std::intptr_t,
               std::intptr_t param2) {
    switch (message) {
        case kCplInit:
        case kCplGetCount:
            return 1;
        case kCplInquire:
            if (auto* info = reinterpret_cast<CPLINFO*>(param2)) {
                info->idIcon = kAppletIcon;
                info->idName = kStringAppletName + GetLanguageOffset();
                info->idInfo = kStringAppletDescription + GetLanguageOffset();
                // No per-applet data is handed back to the panel.
                info->lData = 0;
            }
            return 0;
        case kCplDblclk:
            StartApp(host, window);
            return 0;
        default:
            return 0;
    }
}

}  // namespace rdprobe
