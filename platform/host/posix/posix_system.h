// The small system facilities of the Linux host: the process list from /proc, no devices for
// control requests, the platform version, and whole-file copies.
#pragma once

#include "cpl/host/device_io.h"
#include "cpl/host/files.h"
#include "cpl/host/process_snapshots.h"
#include "cpl/host/system_version.h"

namespace platform::posix {

// Processes from /proc: each one's executable (the target of /proc/<id>/exe, else its command
// name from /proc/<id>/comm), given in the platform's path syntax ('/' becomes '\') so that
// the part after the last '\' is the file name.
class ProcProcesses : public rdprobe::host::ProcessSnapshots {
  public:
    bool Available() override { return true; }
    std::optional<std::vector<rdprobe::host::ProcessEntry>> Take() override;
};

// Linux has no Windows 95 driver devices: every open fails with kErrorFileNotFound.
class NoDevices : public rdprobe::host::DeviceIo {
  public:
    std::unique_ptr<rdprobe::host::Device> Open(std::string_view name, std::uint32_t access,
                                                std::uint32_t shareMode, std::uint32_t flags,
                                                std::uint32_t& error) override;
};

// Linux stands in for the Windows NT family, version 5 (so the Windows NT 4 only steps are not
// offered).
class PosixSystemVersion : public rdprobe::host::SystemVersion {
  public:
    rdprobe::host::PlatformVersion Version() override {
        return {rdprobe::host::kPlatformWindowsNT, 5};
    }
};

class PosixFiles : public rdprobe::host::Files {
  public:
    bool Copy(std::string_view from, std::string_view to, bool failIfExists) override;
    bool Exists(std::string_view path) override;
};

}  // namespace platform::posix
