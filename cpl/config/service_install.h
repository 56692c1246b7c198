// Driver services on the Windows NT family: creating them with their event-log source,
// telling each through its Parameters key which COM ports it serves (from a detection result,
// or from the manual configuration's rows), removing them before a detection, and stopping or
// starting the smart-card resource manager.
//
// Everything runs on the applet's one thread; the state below lives as long as the library.
// Failures of platform calls the operations carry on after go to TraceError.
#pragma once

#include <array>
#include <cstdint>

#include "cpl/detect/detection_result.h"
#include "cpl/host/host.h"

namespace rdprobe {

inline constexpr const char* kResourceManagerService = "SCardSvr";
inline constexpr const char* kReaderDriverService = "scrkv5t";
inline constexpr const char* kReaderLoadOrderGroup = "Smart Card Reader";
inline constexpr std::uint32_t kEventTypesSupported = 7;  // error, warning and information
// Status polls of a resource manager that stays stopping; after them the stop counts as
// failed, so a service that never finishes stopping cannot hold the applet for ever.
inline constexpr int kMaxStopPolls = 30;
inline constexpr std::uint32_t kStopPollIntervalMs = 1000;

// The manual configuration's tables, indexed by reader type; each ends with an empty entry.
inline constexpr std::array<const char*, 4> readerTypeNames = {"None", "Oxlet", "Oxlet3", nullptr};
inline constexpr std::array<const char*, 4> driverServiceNames = {"None", "Scrkv5t", "Oxl3nt4",
                                                                  nullptr};
inline constexpr std::array<const char*, 6> portChoices = {"Disable", "COM1", "COM2",
                                                           "COM3",    "COM4", nullptr};

// Set per reader type once its service has been created in the current manual pass; the
// manual dialog clears them before each pass.
extern std::array<int, 3> manualServiceCreated;
// Set once the automatic path has created a service; never cleared while loaded.
extern int serviceCreated;
// The index of the last "Device" value written by the automatic path; -1 makes the next one
// Device0.
extern int deviceIndex;

// Creates the kernel-driver service `name` (display name, image file `imageFile`) with the
// fixed parameters, then removes the values "ImagePath" and "DependOnService" and the subkey
// "Security" that the manager wrote, and registers the service as an event-log source
// ("TypesSupported" 7, "EventMessageFile" in %SystemRoot%\System32\drivers). False with
// `error` set when the creation failed; then nothing else is done.
bool CreateDriverService(host::Host& host, host::ServiceHandle manager, const char* name,
                         const char* displayName, const char* imageFile, std::uint32_t& error);

// Stops and deletes the service, then tries to start it as a probe. False only when the probe
// says the service is still marked for deletion.
bool RemoveDriverService(host::Host& host, const char* name);

// One row of the manual configuration: reader type 1 or 2 and an entry of portChoices.
void InstallManualService(host::Host& host, int readerType, const char* port);
void StartManualService(host::Host& host, int readerType);

// Creates the service on the first call of the library's life, then writes the next
// "Device<n>" value of `name` with "COM<port>". 0 when the service had to be created and
// that failed (`error` tells why); 1 otherwise.
int InstallDetectedService(host::Host& host, const char* displayWord, const char* name,
                           const char* imageFile, int port, std::uint32_t& error);

// Installs every record of `result` that has items and a driver name with a '.', then starts
// "scrkv5t" and the resource manager. Always 1.
int InstallDetectedServices(host::Host& host, const DetectionResult& result);

// Start (true): 1 when the resource manager's start succeeded. Stop (false): 1 when it was
// running and is now stopped, polling once a second while it reports stop pending, at most
// kMaxStopPolls times. 0 otherwise, also when the service does not open.
int ControlResourceManager(host::Host& host, bool start);

}  // namespace rdprobe
