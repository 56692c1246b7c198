// Letting the running reader stack release the COM ports before a detection opens them.
// On the Windows NT family the smart-card resource manager is stopped and each reader kind's
// driver service removed; on Windows 95 the reader driver VxD is asked to close its ports or,
// when that is not possible, its port configuration is removed and Windows restarted with a
// RunOnce command that opens the applet again.
//
// Runs on the applet's one thread; the resource manager's stop blocks it while it polls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "cpl/host/host.h"

namespace rdprobe {

inline constexpr const char* kResourceManagerProcess = "SCARDSVR.EXE";
inline constexpr const char* kReaderDriverDevice = "\\\\.\\SCRKV5T";
inline constexpr const char* kReaderDriverKey = "scrkv5t";
inline constexpr const char* kAppletFileName = "rdprobe.CPL";
inline constexpr std::uint32_t kClosePortsControlCode = 0x3101BC;
inline constexpr const char* kClosePortsCommand = "KV5_CLOSE_PORTS_COMMAND";
inline constexpr std::size_t kPortReleaseRequestSize = 100;
inline constexpr std::size_t kMaxExeNameLength = 259;

// FindProcess results.
inline constexpr int kNoProcessSnapshots = 1;
inline constexpr int kNoProcessName = 2;
inline constexpr int kProcessRunning = 5;
inline constexpr int kProcessNotRunning = 6;

// RequestPortRelease results.
inline constexpr std::uint16_t kPortsReleased = 0;
inline constexpr std::uint16_t kDriverDoesNotOpen = 1;
inline constexpr std::uint16_t kDriverRefused = 2;

// Whether the last stop of the resource manager on the Windows NT family stopped it.
extern int resourceManagerStopped;

// The first step of a detection. False only when the user declined the restart that had to
// come first (detectionCancelled is then set).
bool ReleaseReaderStack(host::Host& host, host::Window parent);

// Windows NT family: removes the driver service named by the "DriverName" of the reader kind
// `section` (cut at its last '.'; nothing is done without one), and tells the user when the
// service is still in use.
void ReleaseKindDriver(host::Host& host, host::Window parent, std::string_view section);

// Whether the executable `name` runs: kProcessRunning or kProcessNotRunning (also when no
// snapshot could be taken), kNoProcessSnapshots without the snapshot functions,
// kNoProcessName for a null name.
int FindProcess(host::Host& host, const char* name);
// Whether the system has the process snapshot functions.
bool LoadToolhelp(host::Host& host);
// The id of the first process whose executable file name (the path's part after its last
// '\') equals `name` without regard to ASCII case, or 0.
std::uint32_t FindProcessId(host::Host& host, std::string_view name);

// The close-ports request: 32-bit 0, 32-bit 23, a zero byte, then the command with its NUL;
// the rest is left zero.
std::array<std::uint8_t, kPortReleaseRequestSize> MakePortReleaseRequest();
// Sends the close-ports request to the reader driver's device: kPortsReleased,
// kDriverDoesNotOpen or kDriverRefused.
std::uint16_t RequestPortRelease(host::Host& host);

// The RunOnce value name (the applet's file name without its extension) and the command that
// reopens the applet from the SYSTEM folder of the Windows directory `windowsDirectory`.
std::string RunOnceValueName();
std::string RunOnceCommand(std::string_view windowsDirectory);

}  // namespace rdprobe
