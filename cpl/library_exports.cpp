// The library's C exports that work on the chosen host: the control-panel protocol, the run,
// the detection run and the item configuration writer. CleanUp is defined with the result
// model.
#include "cpl/library_exports.h"

#include "cpl/applet_host.h"
#include "cpl/config/config_file.h"
#include "cpl/detect/detection_run.h"
#include "cpl/ui/run_flow.h"

extern "C" {

long CPlApplet(rdprobe::host::Window window, unsigned message, std::intptr_t param1,
               std::intptr_t param2) {
    return rdprobe::CPlApplet(rdprobe::CurrentHost(), window, message, param1, param2);
}

int StartApp(rdprobe::host::Window parent) {
    return rdprobe::StartApp(rdprobe::CurrentHost(), parent);
}

int SetupDeviceDetection(rdprobe::host::Window parent, const char* text) {
    return rdprobe::SetupDeviceDetection(rdprobe::CurrentHost(), parent, text);
}

int DeviceDetection(rdprobe::DetectionResult* result, rdprobe::host::Window parent,
                    const char* progressFormat, const char* progressTitle) {
    return rdprobe::DeviceDetection(rdprobe::CurrentHost(), result, parent, progressFormat,
                                    progressTitle);
}

int WriteConfig(rdprobe::DetectionResult* result, const char* fileName) {
    return rdprobe::WriteConfig(rdprobe::CurrentHost(), result, fileName);
}

}  // extern "C"
