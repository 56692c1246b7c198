// The Windows module's default host: every Win32 adapter, with the dialog resources looked up
// in the module under its file name.
#include "cpl/applet_host.h"
#include "cpl/ui/dialog_templates.h"
#include "platform/host/win32/win32_host.h"

namespace rdprobe {
namespace {

// The name the control panel loads the applet under; its resources are found through it.
constexpr const char* kModuleFileName = "rdprobe.CPL";

struct WindowsHost {
    platform::win32::Win32Host win32{kModuleFileName, {kProgressTemplate, kIdProgressText}};
    host::Host host = win32.host();
};

}  // namespace

host::Host& DefaultHost() {
    static WindowsHost windowsHost;
    return windowsHost.host;
}

}  // namespace rdprobe
