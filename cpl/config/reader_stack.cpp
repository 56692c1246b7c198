/*
 * Frees the reader stack's hold on the serial ports before detection. ReleaseReaderStack stops the
 * resource manager on the NT family. On Windows 9x it checks the registry for the driver's VxD,
 * service and Device0 keys, asks the driver to close its ports when the resource manager is not
 * running, and otherwise deletes the service key, adds a RunOnce entry and restarts Windows.
 * FindProcess and FindProcessId look up a process by executable name through the host's snapshots.
 */
#include "cpl/config/reader_stack.h"

#include <cstring>
#include <optional>

#include "cpl/config/driver_name.h"
#include "cpl/config/registry_primitives.h"
#include "cpl/config/service_install.h"
#include "cpl/detect/rdprobe_ini.h"
#include "cpl/ui/applet_state.h"
#include "cpl/ui/restart_prompts.h"
#include "cpl/ui/string_table.h"

namespace rdprobe {

// Set only on the NT family path, from ControlResourceManager's result.
int resourceManagerStopped = 0;

namespace {

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only ASCII A to Z, so "ScardSvr.exe" matches "SCARDSVR.EXE" while other bytes must
        // be equal.
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Whether `path` below `parent` opens; the key is closed again.
bool KeyOpens(host::Registry& registry, host::RegistryKey parent, const char* path) {
    // A 0 parent means the parent key did not open, so there is nothing to try.
    if (parent == 0) return false;
    host::RegistryKey key = 0;
    if (registry.OpenKey(parent, path, host::kKeyReadSetCreate, key) != 0) return false;
    registry.CloseKey(key);
    return true;
}

bool ReleaseOnWindows9x(host::Host& host) {
    host::Registry& registry = host.registry;
    const host::RegistryKey vxd = OpenVxdKey(registry);
    const bool configured = KeyOpens(registry, vxd, kReaderDriverKey);
    if (vxd != 0) registry.CloseKey(vxd);

    const host::RegistryKey services = OpenServicesKey(registry);
    const bool present = KeyOpens(registry, services, kReaderDriverKey);
    const bool ported =
        present && KeyOpens(registry, services, (std::string(kReaderDriverKey) + "\\Device0").c_str());
    if (services != 0) registry.CloseKey(services);

    // All three keys must exist before any release or restart is tried; otherwise only the service
    // key is removed, when present.
    if (configured && present && ported) {
        const int running = FindProcess(host, kResourceManagerProcess);
        // With the resource manager not running, the driver is asked directly; an unopened device
        // or a refusal sets restartPending.
        if (running == kProcessNotRunning) {
            if (RequestPortRelease(host) != kPortsReleased) restartPending = 1;
        } else if (running == kNoProcessSnapshots || running == kProcessRunning) {
            restartPending = 1;
        }
        // This tests the shared flag, so a 1 set before this call also leads to the restart.
        if (restartPending == 1) {
            const std::string valueName = RunOnceValueName();
            const std::string command = RunOnceCommand(host.windowsDirectory.Path());
            // Declining returns before any registry change and reports the cancel through
            // detectionCancelled.
            if (!ConfirmRestartBeforeDetection(host.prompts)) {
                detectionCancelled = 1;
                return false;
            }
            // The service key is deleted and the RunOnce entry added before the restart is
            // requested, so the applet reopens on the next start.
            DeleteServiceKey(registry, kReaderDriverKey);
            AddRunOnceEntry(registry, host.debugOutput, valueName.c_str(), command.c_str());
            RestartWindows(host.systemRestart);
        }
    }
    // The service key is removed whenever it existed, whether or not the ports were released.
    if (present) DeleteServiceKey(registry, kReaderDriverKey);
    return true;
}

}  // namespace

bool ReleaseReaderStack(host::Host& host, host::Window) {
    if (isWindowsNT == 1) {
        resourceManagerStopped = ControlResourceManager(host, false);
        return true;
    }
    return ReleaseOnWindows9x(host);
}

void ReleaseKindDriver(host::Host& host, host::Window parent, std::string_view section) {
    const RdprobeIni ini(host.profiles, RdprobeIniPath(host.windowsDirectory));
    const std::optional<std::string> service = DriverBaseName(ini.DriverName(section));
    if (!service) return;
    if (RemoveDriverService(host, service->c_str())) return;
    host.prompts.MessageBox(parent, LoadAppletString(kStringDriverInUse + GetLanguageOffset()),
                            *service, host::Buttons::Ok, host::Icon::Error);
}

bool LoadToolhelp(host::Host& host) {
    return host.processes.Available();
}

int FindProcess(host::Host& host, const char* name) {
    if (!LoadToolhelp(host)) return kNoProcessSnapshots;
    if (name == nullptr) return kNoProcessName;
    // The name is read no further than kMaxExeNameLength bytes.
    const std::string copy(name, strnlen(name, kMaxExeNameLength));
    return FindProcessId(host, copy) != 0 ? kProcessRunning : kProcessNotRunning;
}

std::uint32_t FindProcessId(host::Host& host, std::string_view name) {
    const auto processes = host.processes.Take();
    if (!processes) return 0;
    for (const host::ProcessEntry& process : *processes) {
        // A path such as C:\WIN\SCARDSVR.EXE is compared as SCARDSVR.EXE; a path with no backslash
        // is compared whole.
        const std::size_t slash = process.exeFile.rfind('\\');
        const std::string_view file =
            std::string_view(process.exeFile).substr(slash == std::string::npos ? 0 : slash + 1);
        if (NamesEqualIgnoringCase(file, name)) return process.processId;
    }
    return 0;
}

std::array<std::uint8_t, kPortReleaseRequestSize> MakePortReleaseRequest() {
    std::array<std::uint8_t, kPortReleaseRequestSize> request{};
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(kClosePortsCommand));
    // The command length is stored least significant byte first at offsets 4 to 7. Bytes 0 to 3
    // and byte 8 stay zero, and the command with its NUL starts at offset 9.
    for (int i = 0; i < 4; ++i) request[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    std::memcpy(request.data() + 9, kClosePortsCommand, length + 1);
    return request;
}

std::uint16_t RequestPortRelease(host::Host& host) {
    std::array<std::uint8_t, kPortReleaseRequestSize> block = MakePortReleaseRequest();
    std::uint32_t error = 0;
    const std::unique_ptr<host::Device> device =
        host.devices.Open(kReaderDriverDevice, 0, 0,
                          host::kFileFlagOverlapped | host::kFileFlagDeleteOnClose, error);
    if (!device) return kDriverDoesNotOpen;
    // The driver gets a copy of the request as input, while block receives its output.
    const std::array<std::uint8_t, kPortReleaseRequestSize> input = block;
    const bool accepted = device->Control(kClosePortsControlCode, input, block, error);
    return accepted ? kPortsReleased : kDriverRefused;
}

std::string RunOnceValueName() {
    const std::string_view file = kAppletFileName;
    // Drops the last four characters, which are the extension with its dot.
    return std::string(file.substr(0, file.size() - 4));
}

std::string RunOnceCommand(std::string_view windowsDirectory) {
    const std::string directory(windowsDirectory);
    return directory + "\\rundll32.exe shell32.dll,Control_RunDLL " + directory + "\\SYSTEM\\" +
           kAppletFileName;
}

}  // namespace rdprobe
