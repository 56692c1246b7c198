// The library's C exports that work on the chosen host: the detection run and the item
// configuration writer. CleanUp is defined with the result model.
#include "cpl/library_exports.h"

#include "cpl/applet_host.h"
#include "cpl/config/config_file.h"
#include "cpl/detect/detection_run.h"

extern "C" {

int DeviceDetection(rdprobe::DetectionResult* result, rdprobe::host::Window parent,
                    const char* progressFormat, const char* progressTitle) {
    return rdprobe::DeviceDetection(rdprobe::CurrentHost(), result, parent, progressFormat,
                                    progressTitle);
}

int WriteConfig(rdprobe::DetectionResult* result, const char* fileName) {
    return rdprobe::WriteConfig(rdprobe::CurrentHost(), result, fileName);
}

}  // extern "C"
